// The module on its own, under Node: what a reading that fails says and
// where (a token by its first byte), and that it keeps the song read before; run with
// node --no-experimental-fetch (Node 20 would fetch the .wasm instead of
// reading it).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {createRequire} from 'node:module';
import {before, test} from 'node:test';

import {siteDir, sourceDir} from './browser.mjs';

const require = createRequire(import.meta.url);
let core;
before(async () => { core = await require(path.join(siteDir, 'brimolet-core.js'))(); });

const bytes = (text) => new TextEncoder().encode(text);
const ode = () => fs.readFileSync(path.join(sourceDir, 'examples/ode-to-joy.sng'));

test('a file that does not convert says where, and the song read before stays', () => {
    const workshop = new core.Workshop();
    assert.equal(workshop.open(ode(), 'ode-to-joy.sng', core.defaultVolume).error, null);
    const notes = workshop.notes();
    const cases = [
        {name: 'bad.rtttl', text: 'Bad:d=4,o=5,b=120:c,d,zz', message: /not a note/, line: 1, column: 23},
        {name: 'bad.imy', text: 'BEGIN:IMELODY\r\nVERSION:1.2\r\nMELODY:c3x\r\nEND:IMELODY\r\n', line: 3},
        {name: 'bad.mid', text: 'MThd\0\0\0\x06\0\x01', message: /at byte \d+/, line: 0},
    ];
    for (const c of cases) {
        const reading = workshop.open(bytes(c.text), c.name, core.defaultVolume);
        assert.equal(reading.text, undefined, c.name);
        assert.ok(reading.error, c.name);
        if (c.message) assert.match(reading.error.message, c.message, c.name);
        assert.equal(reading.error.line, c.line, `${c.name}: ${reading.error.message}`);
        if (c.column) assert.equal(reading.error.column, c.column, c.name);
        assert.deepEqual(workshop.notes(), notes, `${c.name}: the song stays`);
    }
});

test('song text that stops reading keeps what was read before the error, and says where', () => {
    const workshop = new core.Workshop();
    const text = '{\nName: T\nRhythm: 4/4\nSpeed: 5\nShift: 0\n}\n@1 V:0\n  C  4    D  4    E  x    F  4  \n';
    const reading = workshop.read(text, core.defaultVolume);
    assert.deepEqual({line: reading.error.line, column: reading.error.column}, {line: 8, column: 17});
    assert.deepEqual(workshop.notes().map((n) => n.key), [60, 62]);
    assert.equal(workshop.download('sng', 0).error, undefined, 'what was read still downloads');
    assert.match(workshop.download('pdf', 0).error.message, /no download of type 'pdf'/);
});

test('the schedule is one pass of the song: note-ons at the notes\' starts, the gain of its volume', () => {
    const workshop = new core.Workshop();
    workshop.open(ode(), 'ode-to-joy.sng', core.defaultVolume);
    const {times, messages, gain} = workshop.messages();
    const starts = [...times].filter((t, i) => (messages[i] & 0xf0) === 0x90 && (messages[i] >> 16) & 0x7f);
    assert.deepEqual(starts, workshop.notes().map((n) => n.on).sort((a, b) => a - b));
    for (let i = 1; i < times.length; ++i) assert.ok(times[i] >= times[i - 1]);
    workshop.open(ode(), 'ode-to-joy.sng', core.maxVolume);
    assert.ok(workshop.messages().gain > gain, 'louder at a higher volume');
});
