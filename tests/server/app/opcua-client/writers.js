// Several sessions writing one tag back to back to a device that answers at
// once, while another session reads a tag of another channel: the writes
// are answered Good, a write answered otherwise was never done by the
// device, and the reader is never held long.
"use strict";

const assert = require("node:assert/strict");
const { AttributeIds, DataType } = require("node-opcua-client");
const { nodeId, connect, slaveRequests, waitFor, sleep, run } = require("./common");

const WRITERS = 4;
const RUN_MS = 3000;
// Values of each writer: its own range, so that the slave's log tells whose
// write it did.
const SPAN = 10000;

async function writeLoop(session, first, until, outcomes) {
    for (let n = 0; Date.now() < until; ++n) {
        const value = first + (n % SPAN);
        const status = await session.write({
            nodeId: nodeId("TCP1.PLC.Fast.HR1"),
            attributeId: AttributeIds.Value,
            value: { value: { dataType: DataType.UInt16, value } },
        });
        outcomes.push({ value, status: status.name });
    }
}

async function readLoop(session, until) {
    let slowest = 0;
    while (Date.now() < until) {
        const start = Date.now();
        await session.read({ nodeId: nodeId("Dead.D.G.W"), attributeId: AttributeIds.Value });
        slowest = Math.max(slowest, Date.now() - start);
        await sleep(20);
    }
    return slowest;
}

async function main() {
    const sessions = [];
    for (let i = 0; i <= WRITERS; ++i)
        sessions.push(await connect());
    const [reader, ...writers] = sessions;
    await waitFor("HR1 polled Good", async () => {
        const value = await reader.session.read({ nodeId: nodeId("TCP1.PLC.Fast.HR1"), attributeId: AttributeIds.Value });
        return value.statusCode.name === "Good";
    });

    const until = Date.now() + RUN_MS;
    const outcomes = [];
    const [slowestRead] = await Promise.all([
        readLoop(reader.session, until),
        ...writers.map((w, i) => writeLoop(w.session, 1 + i * SPAN, until, outcomes)),
    ]);
    await sleep(200);

    const done = new Map();
    for (const r of slaveRequests().filter((r) => r.kind === "W" && r.fc === 6 && r.address === 0))
        done.set(r.rest[0], (done.get(r.rest[0]) || 0) + 1);
    const good = outcomes.filter((o) => o.status === "Good").length;
    const failedButDone = outcomes.filter((o) => o.status !== "Good" && done.has(o.value));
    const goodNotDone = outcomes.filter((o) => o.status === "Good" && done.get(o.value) !== 1);
    console.log(`${outcomes.length} writes, ${good} Good, slowest read ${slowestRead} ms`);
    assert.ok(good >= 0.99 * outcomes.length, `only ${good} of ${outcomes.length} writes Good`);
    assert.deepEqual(failedButDone, [], "writes answered as failed that the device did");
    assert.deepEqual(goodNotDone, [], "writes answered Good that the device did not do once");
    assert.ok(slowestRead < 1200, `a read took ${slowestRead} ms`);

    for (const s of sessions)
        await s.close();
}

run(main);
