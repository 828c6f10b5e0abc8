// The demo's sound on the audio thread. The page posts blocks of interleaved
// stereo 16-bit frames (Int16Array) as it mixes them; this plays them in
// order, silence when none is queued, and tells the page, every few render
// quanta, how many frames it has handed to the output so far (`consumed`) and
// the context frame at which the next would start (`frame`). The page turns
// the pair into the position being heard now. 'flush' drops the queue,
// counting it as played (a seek: the new position is heard at once); 'stop'
// drops the queue and ends the processor.
class DemoStream extends AudioWorkletProcessor {
    constructor() {
        super();
        this.queue = [];
        this.offset = 0;      // frames of queue[0] already played
        this.consumed = 0;
        this.quanta = 0;
        this.stopped = false;
        this.port.onmessage = (e) => {
            if (e.data === 'stop') {
                this.stopped = true;
                this.queue = [];
            } else if (e.data === 'flush') {
                for (const block of this.queue) this.consumed += block.length >> 1;
                this.consumed -= this.offset;
                this.queue = [];
                this.offset = 0;
            } else {
                this.queue.push(e.data);
            }
        };
    }

    process(inputs, outputs) {
        const out = outputs[0];
        const left = out[0];
        const right = out[1] || out[0];
        const n = left.length;
        let i = 0;
        while (i < n && this.queue.length) {
            const block = this.queue[0];
            const frames = block.length >> 1;
            const take = Math.min(n - i, frames - this.offset);
            for (let k = 0, s = 2 * this.offset; k < take; ++k, s += 2) {
                left[i + k] = block[s] / 32768;
                right[i + k] = block[s + 1] / 32768;
            }
            i += take;
            this.offset += take;
            if (this.offset === frames) {
                this.queue.shift();
                this.offset = 0;
            }
        }
        this.consumed += i;
        for (; i < n; ++i) left[i] = right[i] = 0;
        if (++this.quanta % 2 === 0) this.port.postMessage({ consumed: this.consumed, frame: currentFrame + n });
        return !this.stopped;
    }
}

registerProcessor('demo-stream', DemoStream);
