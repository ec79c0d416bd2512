# cmake -DMO=<catalog.mo> -DNAME=<function> -DOUT=<source.cpp> -P embed_catalog.cmake
# Writes a source whose tarnock::catalogs::<NAME>() gives the catalog's bytes.
file(READ ${MO} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(([^,]*,){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT}.tmp "#include \"common/catalogs.h\"

namespace tarnock::catalogs {

namespace {
constexpr unsigned char kBytes[] = {
${bytes}};
}  // namespace

std::string_view ${NAME}() {
  return {reinterpret_cast<const char*>(kBytes), sizeof kBytes};
}

}  // namespace tarnock::catalogs
")
file(RENAME ${OUT}.tmp ${OUT})
