#!/bin/bash
# The catalogs of people's texts (po/<language>.po).
#   scripts/po.sh update   gathers the marked texts of src/ and merges them into every catalog
#   scripts/po.sh check    fails, naming them, when a catalog lacks a translation of a text
set -euo pipefail
cd "$(dirname "$0")/.."
template=$(mktemp --suffix=.pot)
trap 'rm -f "$template"' EXIT
# The windows' texts end lines with CR LF; the catalogs hold them with LF alone, as the
# translation looks them up.
find src -name '*.cpp' -o -name '*.h' | LC_ALL=C sort |
  xgettext --files-from=- --language=C++ --from-code=UTF-8 --no-wrap --sort-by-file \
    --keyword= --keyword=N_ --keyword=Localized --keyword=Format:1 \
    --flag=Format:1:c-format --package-name=Tarnock --output=- 2> >(grep -v "'\\\\r' escape" >&2) |
  sed 's/\\r\\n/\\n/g' > "$template"
for catalog in po/*.po; do
  case "${1:-}" in
    update)
      msgmerge --quiet --update --backup=none --no-wrap "$catalog" "$template"
      msgattrib --no-obsolete --no-wrap --output-file="$catalog" "$catalog"
      ;;
    check) msgcmp "$catalog" "$template" ;;
    *) echo "usage: $0 update|check" >&2; exit 2 ;;
  esac
done
