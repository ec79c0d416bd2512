/*
 * Holds the live page as three string constants and hands them out as a table of path, content
 * type and body. The page loads the style and the deferred script, which fetches line.json at once
 * and every 2 seconds after, rebuilds the tables and rewrites the status line. Only ids and class
 * names join the three texts, so renaming one means changing the others. line.json has no entry in
 * the table, so whoever serves these files must answer that path too. When the fetch itself fails,
 * only the status line changes and the tables keep what they last showed.
 */
#include "report/live_page.h"

namespace tarnock::report {
namespace {

// The script finds its targets by the ids here and fills a table through its tbody, so each table
// needs one. The cell() calls in the script follow the header cells in order and number: eight for
// stations, four for failures, seven for devices; a column added here needs its cell there. The
// script is deferred, so these elements exist when its first refresh() runs.
constexpr std::string_view kPage = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Tarnock: the line now</title>
<link rel="stylesheet" href="line.css">
<script src="line.js" defer></script>
</head>
<body>
<h1>The line now</h1>
<p id="status">Reading the record…</p>
<h2>Today</h2>
<p id="today">-</p>
<h2>Stations</h2>
<table id="stations">
<thead><tr><th>station</th><th>ports</th><th>state</th><th>flashing</th><th class="n">in flight</th><th class="n">passed</th><th class="n">failed</th><th>started</th></tr></thead>
<tbody></tbody>
</table>
<h2>Failures today by result code</h2>
<table id="failures">
<thead><tr><th class="n">code</th><th class="n">devices</th><th class="n">retried</th><th>text</th></tr></thead>
<tbody></tbody>
</table>
<h2>Last devices today</h2>
<table id="devices">
<thead><tr><th>started</th><th>station</th><th>port</th><th>USB serial</th><th class="n">attempts</th><th class="n">code</th><th>result</th></tr></thead>
<tbody></tbody>
</table>
</body>
</html>
)";

// A station's state doubles as the class of its cell, so working, quiet and stopped must be
// spelled here as line.json spells them; a state without a rule shows in plain type. A device
// whose result is not 0 gets its row marked failed, and the away status marks both a failed fetch
// and a record that cannot be read. In the devices table only the last column, the closing
// message, may wrap.
constexpr std::string_view kStyle =
    R"(body { font: 14px/1.4 "DejaVu Sans", Verdana, sans-serif; color: #222; margin: 24px; }
h1 { font-size: 20px; margin: 0 0 8px; }
h2 { font-size: 16px; margin: 24px 0 8px; }
p { margin: 4px 0; }
#status.away { color: #fff; background: #c8382e; padding: 4px 8px; display: inline-block; }
table { border-collapse: collapse; margin: 4px 0 12px; }
th, td { border-bottom: 1px solid #ddd; padding: 3px 10px; text-align: left; }
td.n, th.n { text-align: right; font-variant-numeric: tabular-nums; }
th, #stations td, #devices td:not(:last-child) { white-space: nowrap; }
td.working { color: #1f6fb2; font-weight: bold; }
td.quiet { color: #fff; background: #c8382e; }
td.stopped { color: #777; }
tr.failed td { color: #c8382e; }
)";

// Every text from the record goes into the page as a text node, never as markup.
constexpr std::string_view kScript = R"('use strict';

const time = iso => iso ? new Date(iso).toLocaleTimeString() : '';
const percent = share => share === null ? '-' : (share * 100).toFixed(1) + ' %';

function cell(row, text, className) {
  const td = row.insertCell();
  td.textContent = text;
  if (className) td.className = className;
  return td;
}

function fill(id, items, addRow) {
  const body = document.querySelector('#' + id + ' tbody');
  body.replaceChildren();
  for (const item of items) addRow(body.insertRow(), item);
}

function stateText(station) {
  switch (station.state) {
    case 'quiet': return 'quiet since ' + time(station.beat);
    case 'stopped': return 'stopped at ' + time(station.stopped);
    default: return station.state;
  }
}

function flashing(station) {
  const file = station.file ? (station.file.project || 'a flash file') + ' (' +
      station.file.sha256.slice(0, 12) + '…)' : 'nothing';
  return station.release ? 'release ' + station.release + ' of ' + station.line + ': ' + file
                         : file;
}

function setStatus(text, away) {
  const status = document.getElementById('status');
  status.textContent = text;
  status.className = away ? 'away' : '';
}

function show(line) {
  if (line.error) {
    setStatus('The record ' + line.record + ' cannot be read now: ' + line.error + '. ' +
              (line.read_at ? 'Shown as read at ' + time(line.read_at) + '.' : 'Nothing read yet.'),
              true);
  } else {
    setStatus('The record ' + line.record + ', read at ' + time(line.read_at) + '.', false);
  }
  const devices = line.today.devices;
  document.getElementById('today').textContent =
      'Devices ' + devices.count + ': first-pass yield ' + percent(devices.first_pass_yield) +
      ', final yield ' + percent(devices.final_yield) + ', failed in the end ' + devices.failed +
      '. Runs ' + line.today.runs + '.';
  fill('stations', line.stations, (row, station) => {
    row.dataset.station = station.station;
    cell(row, station.station);
    cell(row, station.ports || 'every USB port');
    cell(row, stateText(station), station.state);
    cell(row, flashing(station));
    cell(row, station.in_flight, 'n');
    cell(row, station.passed, 'n');
    cell(row, station.failed, 'n');
    cell(row, time(station.started));
  });
  fill('failures', line.today.failures, (row, failure) => {
    cell(row, failure.code, 'n');
    cell(row, failure.devices, 'n');
    cell(row, failure.retried, 'n');
    cell(row, failure.text);
  });
  fill('devices', line.devices, (row, device) => {
    if (device.result !== 0) row.className = 'failed';
    cell(row, time(device.started));
    cell(row, device.station);
    cell(row, device.port);
    cell(row, device.usb_serial || '');
    cell(row, device.attempts, 'n');
    cell(row, device.result, 'n');
    cell(row, device.text);
  });
}

async function refresh() {
  try {
    const response = await fetch('line.json', {cache: 'no-store'});
    if (!response.ok) throw new Error('it answered ' + response.status);
    show(await response.json());
  } catch (error) {
    setStatus('The page cannot reach tarnock-cli --serve: ' + error.message, true);
  }
}

refresh();
setInterval(refresh, 2000);
)";

}  // namespace

const std::vector<PageFile>& LivePageFiles() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. The views point at the string literals above; a body made at run time would need an
  // owner that lives as long.
  static const std::vector<PageFile> files = {
      {"/", "text/html; charset=utf-8", kPage},
      {"/line.css", "text/css; charset=utf-8", kStyle},
      {"/line.js", "text/javascript; charset=utf-8", kScript},
  };
  return files;
}

}  // namespace tarnock::report
