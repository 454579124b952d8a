// Sound for the page: the messages of one pass of the song (from the core)
// scheduled on the audio clock of a Web Audio context and rendered by the
// synthesizer in player-worklet.js. Nothing is timed by the page's timers.
'use strict';

const BrimoletAudio = (() => {
    // FluidSynth starts a sound at its next block of 64 frames; at 96 kHz a
    // block is 0.67 ms, and a message applied at the nearest boundary is at
    // most a third of a millisecond off.
    const Rate = 96000;
    const LeadSeconds = 0.1;  // the first message's distance from "now" at Start
    const Scripts = ['libfluidsynth-2.4.6.js', 'js-synthesizer.worklet.min.js', 'player-worklet.js'];

    // The SoundFont's bytes and the worklet's scripts (as blob URLs), fetched
    // once, ahead of the first Play: the page plays without the network.
    let soundFont = null, scripts = null;
    async function fetched(url) {
        const response = await fetch(url);
        if (!response.ok) throw new Error(`${url} did not load (${response.status})`);
        return response;
    }
    function preload() {
        soundFont ??= fetched('TimGM6mb.sf2').then((response) => response.arrayBuffer());
        scripts ??= Promise.all(Scripts.map(async (script) =>
            URL.createObjectURL(new Blob([await (await fetched(script)).text()], {type: 'text/javascript'}))));
        return Promise.all([soundFont, scripts]);
    }

    // A player node in `context`, its SoundFont loaded.
    async function playerNode(context) {
        await preload();
        for (const script of await scripts) await context.audioWorklet.addModule(script);
        const node = new AudioWorkletNode(context, 'brimolet-player', {numberOfInputs: 0, outputChannelCount: [2]});
        const bytes = (await soundFont).slice(0);
        await new Promise((resolve, reject) => {
            node.port.onmessage = (event) => {
                if (event.data.type === 'ready') resolve();
                else if (event.data.type === 'error') reject(new Error(event.data.message));
            };
            node.port.postMessage({type: 'soundfont', bytes}, [bytes]);
        });
        node.connect(context.destination);
        return node;
    }

    // The schedule's messages as frames of the context's clock, the song's
    // time 0 at `startFrame`.
    function playMessage(schedule, startFrame, sampleRate, program) {
        const frames = new Float64Array(schedule.times.length);
        for (let i = 0; i < frames.length; ++i) frames[i] = startFrame + (schedule.times[i] * sampleRate) / 1000;
        return {type: 'play', frames, messages: schedule.messages.slice(), program, gain: schedule.gain};
    }

    class Player {
        constructor() {
            this.context = null;
            this.node = null;
            this.startTime = 0;  // the context's time of the song's 0
            this.onProgress = null;
        }

        async ready() {
            if (!this.node) {
                this.context = new AudioContext({sampleRate: Rate, latencyHint: 'interactive'});
                this.node = await playerNode(this.context);
                this.node.port.onmessage = (event) => {
                    if (event.data.type === 'progress' && this.onProgress) this.onProgress(event.data);
                };
            }
            await this.context.resume();
        }

        async play(schedule, program) {
            await this.ready();
            this.startTime = this.context.currentTime + LeadSeconds;
            const start = Math.round(this.startTime * this.context.sampleRate);
            this.node.port.postMessage(playMessage(schedule, start, this.context.sampleRate, program));
        }

        stop() {
            if (this.node) this.node.port.postMessage({type: 'stop'});
        }

        setProgram(program) {
            if (this.node) this.node.port.postMessage({type: 'program', program});
        }

        setGain(gain) {
            if (this.node) this.node.port.postMessage({type: 'gain', gain});
        }

        // Where the song stands now as heard, in ms.
        songTimeMs() {
            if (!this.context) return 0;
            const latency = this.context.outputLatency || this.context.baseLatency || 0;
            return (this.context.currentTime - latency - this.startTime) * 1000;
        }
    }

    // The same schedule rendered by the same synthesizer without a device:
    // {channels: [Float32Array, Float32Array], sampleRate, startMs}.
    async function renderOffline(schedule, program, seconds, startMs = 50) {
        const context = new OfflineAudioContext({numberOfChannels: 2, length: Math.ceil(seconds * Rate), sampleRate: Rate});
        const node = await playerNode(context);
        // Rendering starts once the audio thread holds the schedule.
        await new Promise((resolve) => {
            node.port.onmessage = (event) => event.data.type === 'scheduled' && resolve();
            node.port.postMessage(playMessage(schedule, (startMs * Rate) / 1000, Rate, program));
        });
        const buffer = await context.startRendering();
        return {channels: [buffer.getChannelData(0), buffer.getChannelData(1)], sampleRate: Rate, startMs};
    }

    return {Player, renderOffline, preload, Rate};
})();
