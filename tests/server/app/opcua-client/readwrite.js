// Reads and subscriptions of polled values, and writes that go through to the
// slave with the function code of each tag, or answer the true failure.
"use strict";

const assert = require("node:assert/strict");
const {
    AttributeIds, ClientMonitoredItem, DataType, TimestampsToReturn,
} = require("node-opcua-client");
const { nodeId, connect, subscribe, slaveRequests, waitFor, run } = require("./common");

const FAST = "TCP1.PLC.Fast";

async function readValue(session, name) {
    const dataValue = await session.read({ nodeId: nodeId(name), attributeId: AttributeIds.Value });
    return dataValue;
}

async function write(session, name, dataType, value) {
    return session.write({
        nodeId: nodeId(name),
        attributeId: AttributeIds.Value,
        value: { value: { dataType, value } },
    });
}

function writesTo(fc, address) {
    return slaveRequests().filter((r) => r.kind === "W" && r.fc === fc && r.address === address);
}

async function main() {
    const connection = await connect();
    const { session } = connection;

    // Polled values from the slave's data (see recording_slave.py), at the
    // configured addresses less one.
    const polled = [
        [`${FAST}.HR1`, 0x1000],
        [`${FAST}.HR2`, 0x1003 * 0x10000 + 0x1004],
        [`${FAST}.IR1`, 0x2002],
        [`${FAST}.C1`, false],
        [`${FAST}.DI1`, false],
    ];
    for (const [name, expected] of polled) {
        await waitFor(`${name} = ${expected}`, async () => {
            const dataValue = await readValue(session, name);
            return dataValue.statusCode.name === "Good" && dataValue.value.value === expected;
        });
    }

    const subscription = subscribe(session);
    const seen = [];
    const item = ClientMonitoredItem.create(subscription,
        { nodeId: nodeId(`${FAST}.HR1`), attributeId: AttributeIds.Value },
        { samplingInterval: 100, discardOldest: true, queueSize: 10 },
        TimestampsToReturn.Both);
    item.on("changed", (dataValue) => seen.push(dataValue.value.value));
    await waitFor("the first notification", () => seen.includes(0x1000));

    // Writes that reach the slave: [tag, data type, value, function, address, values seen]
    const writes = [
        ["HR1", DataType.UInt16, 1234, 6, 0, [1234]],
        ["HR2", DataType.UInt32, 0x00120034, 16, 3, [0x12, 0x34]],
        ["C1", DataType.Boolean, true, 5, 1, [1]],
    ];
    for (const [tag, dataType, value, fc, address, values] of writes) {
        const status = await write(session, `${FAST}.${tag}`, dataType, value);
        assert.equal(status.name, "Good", `write ${tag}`);
        const requests = await waitFor(`function ${fc} at ${address}`, () => {
            const found = writesTo(fc, address);
            return found.length > 0 && found;
        }, 3000);
        assert.deepEqual(requests[requests.length - 1].rest, values, `${tag} values at the slave`);
    }
    // The written value comes back through polling and the subscription.
    await waitFor("HR1 = 1234 notified", () => seen.includes(1234));
    assert.equal((await readValue(session, `${FAST}.C1`)).value.value, true);

    // Refused writes: [tag, data type, value, status]
    const refused = [
        [`${FAST}.IR1`, DataType.UInt16, 1, "BadNotWritable"],
        [`${FAST}.DI1`, DataType.Boolean, false, "BadNotWritable"],
        [`${FAST}.HR1`, DataType.Double, 1.5, "BadTypeMismatch"],
        [`${FAST}.C1`, DataType.UInt16, 1, "BadTypeMismatch"],
        ["TCP1.Off.G.X", DataType.UInt16, 7, "BadOutOfService"],
        ["TCP1.PLC._Connection", DataType.Int32, 1, "BadNotWritable"],
    ];
    const writesBefore = slaveRequests().filter((r) => r.kind === "W").length;
    for (const [name, dataType, value, expected] of refused) {
        const status = await write(session, name, dataType, value);
        assert.equal(status.name, expected, `write ${name}`);
    }
    const dead = await write(session, "Dead.D.G.W", DataType.UInt16, 5);
    assert.ok(["BadCommunicationError", "BadResourceUnavailable"].includes(dead.name), `dead device: ${dead.name}`);
    // Register 500 lies outside the slave's data: it answers with an exception.
    const refusedByDevice = await write(session, `${FAST}.HR500`, DataType.UInt16, 5);
    assert.equal(refusedByDevice.name, "BadDeviceFailure", "exception answer");
    assert.equal(slaveRequests().filter((r) => r.kind === "W").length, writesBefore,
        "refused writes reached the slave");

    // The exchange switch of a device: off refuses writes, on lets them through.
    assert.equal((await write(session, "TCP1.PLC._Exchange", DataType.Boolean, false)).name, "Good");
    assert.equal((await readValue(session, "TCP1.PLC._Exchange")).value.value, false);
    assert.equal((await write(session, `${FAST}.HR1`, DataType.UInt16, 9)).name, "BadOutOfService");
    assert.equal((await write(session, "TCP1.PLC._Exchange", DataType.Boolean, true)).name, "Good");
    assert.equal((await write(session, `${FAST}.HR1`, DataType.UInt16, 9)).name, "Good");
    await waitFor("HR1 = 9 at the slave", () => writesTo(6, 0).some((r) => r.rest[0] === 9), 3000);

    await subscription.terminate();
    await connection.close();
}

run(main);
