// The synthesizer in the audio thread: FluidSynth (js-synthesizer's build)
// renders in its own blocks of 64 frames, and each message of the schedule
// is applied at the block boundary nearest its frame on the context's
// clock, so that every onset lies within half a block of its moment.
const Block = 64;

class BrimoletPlayer extends AudioWorkletProcessor {
    constructor() {
        super();
        this.synth = null;
        this.frames = new Float64Array(0);  // due frame of each message
        this.messages = new Uint32Array(0);
        this.next = 0;
        this.peak = 0;  // the loudest sample since the last report
        this.reportedAt = 0;
        this.port.onmessage = (event) => this.receive(event.data);
    }

    async receive(m) {
        if (m.type === 'soundfont') {
            await JSSynth.Synthesizer.waitForWasmInitialized();
            const synth = new JSSynth.Synthesizer();
            synth.init(sampleRate);
            await synth.loadSFont(m.bytes);
            this.synth = synth;
            this.port.postMessage({type: 'ready'});
        } else if (!this.synth) {
            this.port.postMessage({type: 'error', message: 'the synthesizer is not ready'});
        } else if (m.type === 'play') {
            this.silence();
            this.synth.setGain(m.gain);
            for (let channel = 0; channel < 9; ++channel) this.synth.midiProgramChange(channel, m.program);
            this.frames = m.frames;
            this.messages = m.messages;
            this.next = 0;
            this.port.postMessage({type: 'scheduled'});
        } else if (m.type === 'stop') {
            this.frames = new Float64Array(0);
            this.messages = new Uint32Array(0);
            this.next = 0;
            this.silence();
        } else if (m.type === 'program') {
            for (let channel = 0; channel < 9; ++channel) this.synth.midiProgramChange(channel, m.program);
        } else if (m.type === 'gain') {
            this.synth.setGain(m.gain);
        }
    }

    // Every voice cut, releases too, on all sixteen channels.
    silence() {
        for (let channel = 0; channel < 16; ++channel) {
            this.synth.midiAllSoundsOff(channel);
            this.synth.midiAllNotesOff(channel);
        }
    }

    send(message) {
        const status = message & 0xf0, channel = message & 0x0f;
        const data1 = (message >> 8) & 0x7f, data2 = (message >> 16) & 0x7f;
        if (status === 0x90 && data2 > 0) this.synth.midiNoteOn(channel, data1, data2);
        else if (status === 0x90 || status === 0x80) this.synth.midiNoteOff(channel, data1);
        else if (status === 0xb0) this.synth.midiControl(channel, data1, data2);
        else if (status === 0xc0) this.synth.midiProgramChange(channel, data1);
    }

    process(inputs, outputs) {
        const out = outputs[0];
        if (!this.synth || out.length < 2) return true;
        for (let at = 0; at < out[0].length; at += Block) {
            const blockFrame = currentFrame + at;
            while (this.next < this.frames.length && this.frames[this.next] < blockFrame + Block / 2)
                this.send(this.messages[this.next++]);
            const left = out[0].subarray(at, at + Block), right = out[1].subarray(at, at + Block);
            this.synth.render([left, right]);
            for (let i = 0; i < Block; ++i) this.peak = Math.max(this.peak, Math.abs(left[i]), Math.abs(right[i]));
        }
        // The main thread hears how far the schedule went and whether it sounds.
        if (currentFrame - this.reportedAt >= sampleRate / 20) {
            this.port.postMessage({type: 'progress', frame: currentFrame, sent: this.next, peak: this.peak});
            this.reportedAt = currentFrame;
            this.peak = 0;
        }
        return true;
    }
}

registerProcessor('brimolet-player', BrimoletPlayer);
