// serve's one page: every printer as a card, those that need attention
// first, kept up to date by asking /api/printers for each next reading. No
// file or script from anywhere else; every printer text goes in as text.
#include "serve.h"

namespace veskctl {

// Keeps a browser tab in step with the poll rounds: next() fetches /api/printers, render()
// rebuilds the cards, chips and alert from the answer, and note() logs what changed. The script's
// own state is small: round holds the last round drawn, before the last headline seen for a
// printer, and changes the number of logged changes. next() sets its timer once a request has
// ended, so a single request is under way at a time. The cards are thrown away and built anew for
// a new round, so nothing may be kept in their elements.
const char kServePage[] = R"PAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Printers</title>
<style>
:root {
  --ink: #1d2430; --soft: #5d6878; --line: #e3e7ee; --paper: #f4f6f9; --card: #fff;
  --ok: #1f9d63; --warn: #d98a00; --bad: #d43a3a; --lost: #6b7280;
}
* { box-sizing: border-box; }
body { margin: 0; font: 15px/1.4 system-ui, -apple-system, "Segoe UI", Roboto, sans-serif;
  color: var(--ink); background: var(--paper); }
header { background: #1d2430; color: #fff; padding: 14px 24px; display: flex;
  align-items: baseline; gap: 18px; flex-wrap: wrap; }
header h1 { margin: 0; font-size: 21px; font-weight: 650; letter-spacing: .2px; }
.chips { display: flex; gap: 8px; flex-wrap: wrap; }
.chip { padding: 2px 10px; border-radius: 999px; font-size: 13px; font-weight: 600;
  background: #343d4c; }
.chip.ok { background: var(--ok); } .chip.warn { background: var(--warn); }
.chip.bad { background: var(--bad); }
#when { margin-left: auto; font-size: 13px; color: #b9c2cf; }
#offline { display: none; background: var(--bad); color: #fff; padding: 8px 24px; font-weight: 600; }
main { padding: 20px 24px 8px; }
#alert { display: none; border-radius: 10px; background: #fdecec; border: 1px solid #f3b9b9;
  color: #8f1f1f; padding: 10px 14px; margin-bottom: 18px; font-weight: 600; }
#alert div { font-weight: 500; }
#cards { display: grid; grid-template-columns: repeat(auto-fill, minmax(300px, 1fr)); gap: 16px; }
.card { background: var(--card); border-radius: 12px; border: 1px solid var(--line);
  border-top: 6px solid var(--ok); padding: 14px 16px 12px; box-shadow: 0 1px 3px rgba(20,30,50,.06); }
.card.warning { border-top-color: var(--warn); }
.card.error { border-top-color: var(--bad); box-shadow: 0 0 0 2px var(--bad), 0 4px 14px rgba(212,58,58,.18); }
.card.lost { border-top-color: var(--lost); background: repeating-linear-gradient(135deg, #fff 0 12px, #f6f6f7 12px 24px); }
.top { display: flex; align-items: center; gap: 8px; }
.port { white-space: nowrap; font-size: 12px; font-weight: 700; color: var(--soft); text-transform: uppercase; letter-spacing: .6px; }
.model { font-weight: 650; min-width: 0; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
.pill { margin-left: auto; font-size: 11px; font-weight: 800; letter-spacing: .7px; padding: 3px 9px;
  border-radius: 999px; color: #fff; background: var(--ok); text-transform: uppercase; }
.warning .pill { background: var(--warn); } .error .pill { background: var(--bad); }
.lost .pill { background: var(--bad); }
.headline { font-size: 24px; font-weight: 700; margin: 8px 0 0; }
.error .headline { color: var(--bad); } .warning .headline { color: #9a6200; }
.lost .headline { color: var(--lost); }
.word { color: var(--soft); font-size: 12.5px; font-family: ui-monospace, Menlo, Consolas, monospace; }
.reasons { margin: 10px 0 0; padding: 8px 10px; border-radius: 8px; background: #fff4e0; color: #6d4700;
  font-size: 13.5px; list-style: none; }
.error .reasons, .lost .reasons { background: #fdecec; color: #8f1f1f; }
.stats { display: grid; grid-template-columns: repeat(3, 1fr); gap: 8px 10px; margin: 12px 0 4px; }
.stat { background: var(--paper); border-radius: 8px; padding: 6px 8px; min-width: 0; }
.stat .k { font-size: 11px; text-transform: uppercase; letter-spacing: .5px; color: var(--soft); }
.stat.wide { grid-column: span 2; }
.stat .v { font-size: 18px; font-weight: 650; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
.stat.low .v { color: #9a6200; } .stat.out .v { color: var(--bad); }
.unit { margin-top: 8px; font-size: 13.5px; }
.unit b { font-weight: 650; }
.counters { margin-top: 8px; font-size: 12.5px; color: var(--soft); }
.foot { margin-top: 10px; padding-top: 8px; border-top: 1px solid var(--line); font-size: 12px;
  color: var(--soft); display: flex; gap: 10px; flex-wrap: wrap; }
.empty { background: var(--card); border-radius: 12px; padding: 24px; border: 1px dashed #c6ccd6; }
section#log { padding: 6px 24px 24px; }
#log h2 { font-size: 14px; text-transform: uppercase; letter-spacing: .6px; color: var(--soft); margin: 8px 0; }
#changes { list-style: none; margin: 0; padding: 0; font-size: 13.5px; }
#changes li { padding: 3px 0; border-bottom: 1px solid var(--line); }
#changes time { color: var(--soft); font-family: ui-monospace, Menlo, Consolas, monospace; margin-right: 8px; }
</style>
</head>
<body>
<header>
  <h1>Printers</h1>
  <div class="chips" id="chips"></div>
  <div id="when">waiting for the first reading</div>
</header>
<div id="offline">The status server does not answer: trying again.</div>
<main>
  <div id="alert"></div>
  <div id="cards"></div>
</main>
<section id="log"><h2>Changes since this page opened</h2><ul id="changes"><li>none yet</li></ul></section>
<script>
"use strict";
const RANK = { error: 2, warning: 1, ok: 0 };
const PILL = { error: "Attention", warning: "Check", ok: "OK" };
let round = -1, before = new Map(), changes = 0;

function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined && text !== null) e.textContent = String(text);
  return e;
}
function value(report, table, key) {
  const t = report && report[table];
  return t && typeof t[key] === "number" ? t[key] : null;
}
function clock(seconds) {
  return new Date(seconds * 1000).toLocaleTimeString([], { hour12: false });
}
function label(p) {
  return (p.port === null ? "Printer" : "Port " + p.port) + (p.serial ? " (" + p.serial + ")" : "");
}
function stat(k, v, cls) {
  const s = el("div", "stat" + (cls ? " " + cls : ""));
  s.append(el("div", "k", k), el("div", "v", v === null ? "\u2013" : v));
  return s;
}
function loaded(media) {
  const sizes = media && media.sizes;
  if (!Array.isArray(sizes)) return null;
  const m = sizes.find(x => x.loaded);
  return m ? m.inches[0] + " \u00d7 " + m.inches[1] + " in" : null;
}
function wordText(w) {
  if (!w) return "";
  let t = w.word;
  if (w.name) t += " \u00b7 " + w.name;
  if (w.number) t += " " + w.number;
  if (w.step) t += ", step " + w.step;
  return t;
}

function card(p, media_low) {
  const level = p.lost ? "error" : p.attention.level;
  const c = el("article", "card " + level + (p.lost ? " lost" : ""));
  c.dataset.port = p.port === null ? "" : p.port;
  c.dataset.level = level;
  const top = el("div", "top");
  const model = el("span", "model", "Model " + p.model + (p.firmware ? " \u00b7 " + p.firmware : ""));
  model.title = model.textContent;
  top.append(el("span", "port", p.port === null ? "gone" : "Port " + p.port), model,
             el("span", "pill", p.lost ? "Lost" : PILL[level]));
  c.append(top, el("div", "headline", p.attention.headline));
  const word = p.status && p.status.status ? p.status.status.word : null;
  const group = p.status_group ? p.status_group.split(" (")[0] : null;
  const w = el("div", "word", [word, group && "group " + group].filter(Boolean).join(" \u00b7 "));
  if (p.status_group) w.title = "group " + p.status_group;
  c.append(w);
  if (p.attention.reasons.length) {
    const ul = el("ul", "reasons");
    for (const r of p.attention.reasons) ul.append(el("li", "", r));
    c.append(ul);
  }
  const stats = el("div", "stats");
  const left = value(p.info, "info", "media_quantity");
  const cls = left === null ? "" : left <= 0 ? "out" : left <= media_low ? "low" : "";
  const number = p.info && p.info.info ? p.info.info.media : null;
  const size = loaded(p.media);
  const media = stat(number ? "Media " + number : "Media", size || number, "wide");
  stats.append(media, stat("Media left", left, cls),
               stat("Prints", value(p.info, "info", "print_quantity")),
               stat("Life", value(p.counters, "counters", "life")),
               stat("Free buffers", value(p.info, "info", "free_buffers")));
  if (!p.lost) c.append(stats);
  const counts = [];
  for (const [k, n] of [["matte", "matte"], ["duplex", "duplex"], ["a", "A"], ["b", "B"], ["p", "P"], ["m", "M"]]) {
    const v = value(p.counters, "counters", k);
    if (v !== null) counts.push(n + " " + v);
  }
  if (counts.length) c.append(el("div", "counters", "Counters: " + counts.join(" \u00b7 ")));
  if (p.status && p.status.duplex) {
    const d = el("div", "unit");
    const unit = p.status.duplex.word === "0x00000000" ? "no error listed (0x00000000)" : wordText(p.status.duplex);
    d.append(el("b", "", "Duplex unit "), document.createTextNode(unit));
    c.append(d);
  }
  if (p.tower && p.tower.status) {
    const t = el("div", "unit"), v = p.tower.values || {};
    const parts = ["volt", "current", "group", "serial"].filter(k => v[k] !== null && v[k] !== undefined)
                  .map(k => k + " " + v[k]);
    t.append(el("b", "", "Tower "), document.createTextNode("status " + p.tower.status.word +
             (p.tower.status.group ? " group " + p.tower.status.group : "") +
             (parts.length ? " \u00b7 " + parts.join(" \u00b7 ") : "")));
    c.append(t);
  }
  const foot = el("div", "foot");
  foot.append(el("span", "", p.serial ? "Serial " + p.serial : "Serial unknown"));
  if (p.path) foot.title = p.path;
  if (p.last_answer) foot.append(el("span", "", "answered " + clock(p.last_answer)));
  c.append(foot);
  return c;
}

function note(p) {
  const key = p.path || p.serial || String(p.port);
  const now = (p.lost ? "Lost" : p.attention.headline);
  const was = before.get(key);
  before.set(key, now);
  if (was === undefined || was === now) return;
  const list = document.getElementById("changes");
  if (changes++ === 0) list.textContent = "";
  const li = el("li");
  li.append(el("time", "", new Date().toLocaleTimeString([], { hour12: false })),
            document.createTextNode(label(p) + ": " + was + " \u2192 " + now));
  list.prepend(li);
  while (list.children.length > 50) list.lastChild.remove();
}

function render(data) {
  const printers = data.printers.slice().sort((a, b) =>
    (RANK[b.lost ? "error" : b.attention.level] - RANK[a.lost ? "error" : a.attention.level]) ||
    ((a.port === null ? 1e9 : a.port) - (b.port === null ? 1e9 : b.port)));
  const cards = document.getElementById("cards");
  cards.textContent = "";
  for (const p of printers) { cards.append(card(p, data.media_low)); note(p); }
  if (!printers.length) {
    const e = el("div", "empty");
    e.append(el("b", "", "No printers found. "),
             document.createTextNode("Check that the printers are connected and switched on; " +
                                     "they are looked for again every " + data.discovery_interval + " s."));
    for (const u of data.unlisted || []) e.append(el("div", "", u));
    cards.append(e);
  }
  const bad = printers.filter(p => p.lost || p.attention.level === "error");
  const warn = printers.filter(p => !p.lost && p.attention.level === "warning");
  const chips = document.getElementById("chips");
  chips.textContent = "";
  chips.append(el("span", "chip", printers.length + (printers.length === 1 ? " printer" : " printers")));
  if (bad.length) chips.append(el("span", "chip bad", bad.length + " need" + (bad.length === 1 ? "s" : "") + " attention"));
  if (warn.length) chips.append(el("span", "chip warn", warn.length + " to check"));
  if (!bad.length && !warn.length && printers.length) chips.append(el("span", "chip ok", "all fine"));
  const alert = document.getElementById("alert");
  alert.textContent = "";
  alert.style.display = bad.length ? "block" : "none";
  if (bad.length) {
    alert.append(el("span", "", "Needs attention now"));
    for (const p of bad)
      alert.append(el("div", "", label(p) + ", model " + p.model + ": " +
                   (p.attention.reasons[0] || p.attention.headline)));
  }
  document.getElementById("when").textContent = "read at " + clock(data.polled_at) +
    " \u00b7 every " + data.interval + " s \u00b7 round " + data.round;
}

async function next() {
  try {
    const r = await fetch("/api/printers" + (round >= 0 ? "?after=" + round : ""), { cache: "no-store" });
    if (!r.ok) throw new Error(r.status);
    const data = await r.json();
    document.getElementById("offline").style.display = "none";
    if (data.round !== round) { round = data.round; render(data); }
    setTimeout(next, 1000);
  } catch (e) {
    document.getElementById("offline").style.display = "block";
    setTimeout(next, 2000);
  }
}
next();
</script>
</body>
</html>
)PAGE";

} // namespace veskctl
