// Sampling intervals of monitored items on variables that addNode adds while
// the server runs: a requested interval below the server's least, 0 ("as
// fast as practical") included, is revised to that least interval, and
// values that change keep being notified. The counter polls the slave's input
// register 200, which counts up at each read; the emulated tag takes a new
// random value each time its group runs.
"use strict";

const assert = require("node:assert/strict");
const { AttributeIds, TimestampsToReturn } = require("node-opcua-client");
const { nodeId, connect, subscribe, waitFor, callMethod, run } = require("./common");

const LEAST_SAMPLING_MS = 50;
// An item sampled only once shows its first value alone.
const NOTIFICATIONS_OF_CHANGES = 5;

const ADDED = [
    "TCP1.PLC.Fast;4;Counter;2;201;2;1;1;0;0;0;0;0;0;0;0",
    "TCP1;2;Sim;3;1;1;125;2000;0",
    "TCP1.Sim;3;G;100;0",
    "TCP1.Sim.G;4;Random;3;1;0;0;1;0;0;0;0;0;0;1;1",
];

// [node, requested sampling interval, whether its value changes by itself]
const ITEMS = [
    ["TCP1.PLC.Fast.Counter", 0, true],
    ["TCP1.PLC.Fast.Counter", 1, true],
    ["TCP1.Sim.G.Random", 0, true],
    ["TCP1.Sim.G.Random", 1, true],
    ["TCP1.Sim._Emulation", 0, false],
];

// Monitors the node; `notifications` counts what the server sends.
async function watch(subscription, [name, requested, changes]) {
    const item = await subscription.monitor(
        { nodeId: nodeId(name), attributeId: AttributeIds.Value },
        { samplingInterval: requested, discardOldest: true, queueSize: 1 },
        TimestampsToReturn.Both);
    const watched = { what: `${name} at ${requested} ms`, changes, item, notifications: 0 };
    item.on("changed", () => { watched.notifications += 1; });
    return watched;
}

async function main() {
    const connection = await connect();
    const { session } = connection;
    for (const payload of ADDED) {
        const { output } = await callMethod(session, "addNode", payload);
        assert.equal(output, "Success", `addNode ${payload}`);
    }

    const subscription = subscribe(session);
    const watched = [];
    for (const item of ITEMS)
        watched.push(await watch(subscription, item));
    for (const { what, item } of watched)
        assert.equal(item.result.revisedSamplingInterval, LEAST_SAMPLING_MS, what);

    const changing = watched.filter((w) => w.changes);
    const counts = () => changing.map((w) => `${w.what}: ${w.notifications}`).join(", ");
    await waitFor(`${NOTIFICATIONS_OF_CHANGES} notifications of each changing value`,
        () => changing.every((w) => w.notifications >= NOTIFICATIONS_OF_CHANGES), 15000)
        .catch((error) => { throw new Error(`${error.message} (${counts()})`); });

    await subscription.terminate();
    await connection.close();
}

run(main);
