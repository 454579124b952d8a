// The page: the editor, the score, the player and the downloads around one
// Workshop of the core module, which reads, draws and writes every song.
'use strict';

const page = {
    core: null,
    workshop: null,
    fileName: 'untitled.sng',  // names the downloads
    notes: [],                 // the sounding notes of the song shown
    player: new BrimoletAudio.Player(),
    playing: false,
    endMs: 0,                  // the last message of the pass playing
    lastKeyToScoreMs: null,    // from the last key in the editor to its score on the screen
    firstScoreMs: null,        // from the page's start to the first score on the screen
};
window.brimolet = page;

const $ = (id) => document.getElementById(id);
const text = $('text'), marks = $('marks'), status = $('status'), score = $('score');

function volume() { return Number($('volume').value); }
function instrument() { return Number($('instrument').value); }

// A token's place in the text: a UTF-16 range from the byte column of its
// line over the eight characters of a token (to the line's end), blanks
// around it left out.
const TokenWidth = 8;
function tokenRange(source, line, column) {
    if (line < 1) return null;
    let start = 0;
    for (let l = 1; l < line; ++l) {
        const end = source.indexOf('\n', start);
        if (end < 0) return null;
        start = end + 1;
    }
    let lineEnd = source.indexOf('\n', start);
    if (lineEnd < 0) lineEnd = source.length;
    const bytes = new TextEncoder().encode(source.slice(start, lineEnd));
    let from = Math.min(start + new TextDecoder().decode(bytes.slice(0, Math.max(0, column - 1))).length, lineEnd);
    let to = Math.min(from + TokenWidth, lineEnd);
    while (from < to && /\s/.test(source[from])) ++from;
    while (to > from && /\s/.test(source[to - 1])) --to;
    if (from === to) to = Math.min(from + 1, lineEnd);
    return {from, to};
}

const escapeHtml = (s) => s.replace(/[&<>]/g, (c) => ({'&': '&amp;', '<': '&lt;', '>': '&gt;'}[c]));

// The marks layer: the text again, with the error underlined and the
// sounding tokens shaded.
function drawMarks(error, sounding = []) {
    const source = text.value;
    const ranges = [];
    const bad = error && tokenRange(source, error.line, error.column);
    if (bad) ranges.push({...bad, kind: 'error'});
    for (const note of sounding) {
        const r = tokenRange(source, note.line, note.column);
        if (r) ranges.push({...r, kind: 'sounding'});
    }
    ranges.sort((a, b) => a.from - b.from);
    let html = '', at = 0;
    for (const r of ranges) {
        if (r.from < at) continue;
        html += escapeHtml(source.slice(at, r.from));
        const token = source.slice(r.from, r.to) || ' ';
        html += `<span class="${r.kind}">${escapeHtml(token)}</span>`;
        at = r.from + (r.to - r.from);
    }
    marks.innerHTML = html + escapeHtml(source.slice(at)) + '\n';
    marks.scrollTop = text.scrollTop;
    marks.scrollLeft = text.scrollLeft;
}

function showStatus(error, where = '') {
    status.classList.toggle('error', !!error);
    if (!error) {
        const info = page.workshop.info();
        status.textContent = `${info.name.trim() || page.fileName}: ${info.tracks.length} track(s), speed ${info.speed.trim()}, rhythm ${info.rhythm.trim()}`;
        return;
    }
    const place = error.line > 0 ? `line ${error.line}, column ${error.column}: ` : '';
    status.textContent = `${where ? where + ': ' : ''}${place}${error.message}`;
}

// What a conversion could not keep, a line each, "FILE: what" as the
// converter says it: first what reading the opened file lost, then what the
// download lost.
let openedReport = [];
function showReport(lines, title) {
    const list = $('report');
    list.innerHTML = '';
    for (const line of [...openedReport, ...lines.map((l) => `${title}: ${l}`)]) {
        const item = document.createElement('li');
        item.textContent = line;
        list.appendChild(item);
    }
}

function drawScore() {
    score.innerHTML = page.workshop.score().map((svg) => `<div class="page">${svg.replace(/^<\?xml[^>]*>\s*/, '')}</div>`).join('');
    page.notes = page.workshop.notes();
    if (page.firstScoreMs === null)
        requestAnimationFrame(() => setTimeout(() => { page.firstScoreMs ??= performance.now(); }));
}

// The text in the editor read as the song now shown.
function readText() {
    const reading = page.workshop.read(text.value, volume());
    drawScore();
    drawMarks(reading.error);
    showStatus(reading.error);
    return reading;
}

// A file opened or dropped, or an example: read by its name. A file that
// does not read keeps the song shown and says why.
function openBytes(bytes, name) {
    stop();
    const reading = page.workshop.open(bytes, name, volume());
    if (reading.text === undefined) {
        showStatus(reading.error, name);
        return false;
    }
    page.fileName = name;
    text.value = reading.text;
    openedReport = reading.report.map((line) => `${name}: ${line}`);
    showReport([]);
    drawScore();
    drawMarks(reading.error);
    showStatus(reading.error, reading.error ? name : '');
    score.scrollTop = 0;
    return true;
}

async function openUrl(url, name) {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`${name} did not load (${response.status})`);
    return openBytes(new Uint8Array(await response.arrayBuffer()), name);
}

async function openFile(file) {
    return openBytes(new Uint8Array(await file.arrayBuffer()), file.name);
}

function download(type) {
    const result = page.workshop.download(type, instrument());
    if (result.error) {
        showStatus(result.error, `${type} download`);
        return;
    }
    const base = page.fileName.replace(/\.[^.]*$/, '') || 'song';
    showReport(result.report, `${base}.${type}`);
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([result.bytes], {type: 'application/octet-stream'}));
    link.download = `${base}.${type}`;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

// Playing: the note sounding now is red on the score and shaded in the
// text, and the score scrolls to keep it in view.
let shown = [];
function follow() {
    if (!page.playing) return;
    const now = page.player.songTimeMs();
    const sounding = page.notes.filter((n) => n.on <= now && now < n.off);
    const key = sounding.map((n) => `${n.track}:${n.slot}`).join(' ');
    if (key !== shown.map((n) => `${n.track}:${n.slot}`).join(' ')) {
        for (const el of score.querySelectorAll('.sounding')) el.classList.remove('sounding');
        for (const n of sounding)
            for (const el of score.querySelectorAll(`[data-note="${n.track}:${n.slot}"]`)) {
                el.classList.add('sounding');
                const box = el.getBoundingClientRect(), view = score.getBoundingClientRect();
                if (box.bottom > view.bottom || box.top < view.top)
                    score.scrollTop += box.top - view.top - view.height / 3;
            }
        shown = sounding;
        drawMarks(null, sounding);
    }
    if (now > page.endMs + 200) stop();
    else requestAnimationFrame(follow);
}

async function play() {
    const schedule = page.workshop.messages();
    if (schedule.times.length === 0) {
        showStatus({message: 'Nothing to play: the song has no notes.', line: 0, column: 0});
        return;
    }
    page.endMs = schedule.times[schedule.times.length - 1];
    page.playing = true;
    $('play').textContent = 'Stop';
    $('play').classList.add('playing');
    try {
        await page.player.play(schedule, instrument());
    } catch (e) {
        stop();
        showStatus({message: `No sound: ${e.message}`, line: 0, column: 0});
        return;
    }
    requestAnimationFrame(follow);
}

function stop() {
    if (!page.playing) return;
    page.playing = false;
    page.player.stop();
    $('play').textContent = 'Play';
    $('play').classList.remove('playing');
    for (const el of score.querySelectorAll('.sounding')) el.classList.remove('sounding');
    shown = [];
    drawMarks(null);
}

async function start() {
    page.core = await BrimoletCore();
    page.workshop = new page.core.Workshop();

    const names = page.core.instrumentNames();
    names.forEach((name, i) => $('instrument').add(new Option(`${i} ${name}`, i)));
    Object.assign($('volume'), {min: page.core.minVolume, max: page.core.maxVolume, value: page.core.defaultVolume});

    const examples = await (await fetch('examples/index.json')).json();
    for (const name of examples) $('examples').add(new Option(name, name));

    text.addEventListener('input', (event) => {
        const began = event.timeStamp;
        if (page.playing) stop();
        if (openedReport.length) {
            openedReport = [];  // the song is the edited text now, no longer the file
            showReport([]);
        }
        readText();
        // The frame that shows the new score is painted before a task queued
        // from its animation callback runs.
        requestAnimationFrame(() => setTimeout(() => { page.lastKeyToScoreMs = performance.now() - began; }));
    });
    text.addEventListener('scroll', () => { marks.scrollTop = text.scrollTop; marks.scrollLeft = text.scrollLeft; });
    $('open').addEventListener('change', (event) => event.target.files[0] && openFile(event.target.files[0]));
    $('examples').addEventListener('change', (event) => openUrl(`examples/${event.target.value}`, event.target.value));
    document.addEventListener('dragover', (event) => event.preventDefault());
    document.addEventListener('drop', (event) => {
        event.preventDefault();
        const file = event.dataTransfer.files[0];
        if (file) openFile(file);
    });
    $('play').addEventListener('click', () => (page.playing ? stop() : play()));
    $('instrument').addEventListener('change', () => page.player.setProgram(instrument()));
    $('volume').addEventListener('change', () => {
        readText();
        if (page.playing) page.player.setGain(page.workshop.messages().gain);
    });
    const types = page.core.downloadTypes();
    for (const button of document.querySelectorAll('#downloads button')) {
        button.addEventListener('click', () => download(button.dataset.type));
        if (!types.includes(button.dataset.type)) {
            button.disabled = true;
            button.title = 'Not written in the browser yet';
        }
    }

    const wanted = new URLSearchParams(location.search).get('song');
    const first = examples.includes(wanted) ? wanted : examples[0];
    $('examples').value = first;
    await openUrl(`examples/${first}`, first);
    $('play').disabled = false;
    // Loaded ahead, so that Play works without the network too.
    BrimoletAudio.preload().catch((e) => showStatus({message: `No sound: ${e.message}`, line: 0, column: 0}));
    document.body.dataset.ready = 'true';
}

start().catch((e) => {
    status.classList.add('error');
    status.textContent = `The page did not start: ${e.message}`;
});
