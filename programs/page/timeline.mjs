// The page's map of the demo for its seek bar, from `tramotool render --log`
// of the whole run: the index of the first frame each Timeline step (1..19)
// shows, and the number of frames shown.
//   node programs/page/timeline.mjs LOG OUT.json
import { readFileSync, writeFileSync } from 'node:fs';

const [log, out] = process.argv.slice(2);
if (!log || !out) {
    console.error('usage: timeline.mjs LOG OUT.json');
    process.exit(2);
}
const scenes = new Array(19).fill(-1);
let frames = -1;
for (const line of readFileSync(log, 'utf8').split('\n')) {
    const shown = /\bscene=(\d+) index=(\d+)$/.exec(line);
    if (shown) {
        const step = Number(shown[1]);
        if (step >= 1 && step <= 19 && scenes[step - 1] < 0) scenes[step - 1] = Number(shown[2]);
    }
    const end = /^end frames=(\d+)/.exec(line);
    if (end) frames = Number(end[1]);
}
if (frames < 0 || scenes.includes(-1)) {
    console.error(`timeline.mjs: ${log} is not the log of a whole run`);
    process.exit(1);
}
writeFileSync(out, JSON.stringify({ frames, scenes }) + '\n');
