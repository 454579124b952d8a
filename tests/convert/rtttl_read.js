// Reads an RTTTL file with the npm package rtttl-parse and prints what it
// hears: "tempo BPM", then "note FREQUENCY_HZ DURATION_MS" per note (0 Hz
// for a pause). Usage: node rtttl_read.js MODULE_DIR FILE
'use strict';
const rtttl = require(process.argv[2]);
const text = require('fs').readFileSync(process.argv[3], 'latin1').trim();
const song = rtttl.parse(text);
console.log('tempo ' + song.defaults.bpm);
for (const note of song.melody) console.log('note ' + note.frequency + ' ' + note.duration);
