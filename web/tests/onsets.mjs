// Note onsets in rendered audio, found as the desktop's onset benchmark
// finds them: where the sound first rises above a tenth of its peak after
// 40 ms below a fortieth of it; and the intervals between them against the
// schedule's.

export function onsets(samples, sampleRate) {
    let peak = 0;
    for (const s of samples) peak = Math.max(peak, Math.abs(s));
    const found = [];
    const quietNeeded = Math.round((sampleRate * 40) / 1000);
    let quiet = 0, armed = false;
    for (let i = 0; i < samples.length; ++i) {
        const level = Math.abs(samples[i]);
        quiet = level < peak / 40 ? quiet + 1 : 0;
        if (quiet >= quietNeeded) armed = true;
        if (armed && level > peak / 10) {
            found.push((i * 1000) / sampleRate);
            armed = false;
        }
    }
    return found;
}

// Each expected note's onset is the one heard nearest its moment counted
// from the first onset (within 20 ms); the error of an interval is that
// of each note against the one before.
export function intervalErrors(heardOnsets, expectedMs) {
    const errors = [];
    let missed = 0, previous = null;
    for (let i = 0; i < expectedMs.length; ++i) {
        const predicted = heardOnsets[0] + expectedMs[i] - expectedMs[0];
        let best = Infinity;
        for (const o of heardOnsets) if (Math.abs(o - predicted) < Math.abs(best)) best = o - predicted;
        if (Math.abs(best) > 20) {
            ++missed;
            previous = null;
            continue;
        }
        const heard = predicted + best;
        if (previous) errors.push(Math.abs(heard - previous.heard - (expectedMs[i] - previous.expected)));
        previous = {heard, expected: expectedMs[i]};
    }
    return {errors, missed};
}

export function percentile(values, p) {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.min(sorted.length - 1, Math.ceil(p * sorted.length) - 1)];
}

// A song of short wood-block notes apart by rests of uneven lengths, so
// that onsets fall on every fraction of a frame and of a render block.
export function shortNotesSong(bars) {
    const rests = [' 4.', ' 2 ', ' 4.', ' 2.', ' 2 ', ' 4.'];
    let text = '{\nName: Onsets\nRhythm: 4/4\nSpeed: 7\nShift: 0\n}\n@1 V:0 N:Blocks\n';
    const names = ['C ', 'D ', 'E ', 'F ', 'G ', 'A '];
    // Tokens of eight characters: octave, name, value (two, to the right), dot, tie.
    for (let i = 0; i < bars * 3; ++i)
        text += `  ${names[i % 6]}16    R ${rests[i % rests.length]} ${i % 4 === 3 ? '\n' : ''}`;
    return text + '\n';
}
export const WoodBlock = 115;
