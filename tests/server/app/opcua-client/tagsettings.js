// Tags added and edited by addNode/editNode with their transformation's and
// emulation's settings (fields 16 to 20), against the slave's registers:
// what each change makes a tag show, and what a write puts in the device.
"use strict";

const assert = require("node:assert/strict");
const { AttributeIds, DataType } = require("node-opcua-client");
const { nodeId, connect, slaveRequests, waitFor, readCount, callMethod, run } = require("./common");

const LIVE = "TCP1.PLC.Live";
// Holding register 21 is protocol address 20 at the slave.
const REGISTER = 20;

// A UInt16 tag on holding register 21, read big-endian ("BA"): its fields
// after the parent and the kind digit. Without settings the payload has the
// 16 fields of the kinds alone.
function register21(name, transform, emulation, settings = [], write = 1) {
    return [name, 3, 21, 2, 1, 1, write, 0, 0, 0, transform, transform, emulation, emulation, ...settings].join(";");
}

const FACTOR = 2;
const SCALE = 1;

async function read(session, name) {
    return session.read({ nodeId: nodeId(name), attributeId: AttributeIds.Value });
}

// The tag shows `expected` Good once the slave served reads after the change.
async function shows(session, name, expected) {
    const before = readCount();
    await waitFor("reads after the change", () => readCount() > before + 1);
    let last;
    await waitFor(`${name} = ${expected}`, async () => {
        last = await read(session, name);
        return last.statusCode.name === "Good" && last.value.value === expected;
    }).catch((error) => {
        throw new Error(`${error.message}; it shows ${last && last.value.value} ${last && last.statusCode.name}`);
    });
}

// Writes through the tag and waits for the value that reaches the register.
async function writeReaches(session, name, dataType, value, registerValue) {
    const writesBefore = slaveRequests().filter((r) => r.kind === "W").length;
    const status = await session.write({
        nodeId: nodeId(name), attributeId: AttributeIds.Value, value: { value: { dataType, value } },
    });
    assert.equal(status.name, "Good", `write ${value} to ${name}`);
    const written = await waitFor(`a write through ${name}`, () => {
        const writes = slaveRequests().filter((r) => r.kind === "W");
        return writes.length > writesBefore && writes[writes.length - 1];
    }, 3000);
    assert.deepEqual([written.fc, written.address, written.rest], [6, REGISTER, [registerValue]],
        `${value} written to ${name}`);
}

async function main() {
    const connection = await connect();
    const { session } = connection;
    const call = async (method, payload, answer) => {
        const { status, output } = await callMethod(session, method, payload);
        assert.equal(status.name, "Good", `${method} ${payload}`);
        assert.equal(output, answer, `${method} ${payload}`);
    };

    await call("addNode", "TCP1.PLC;3;Live;100;0", "Success");
    // Today's peers send the kinds alone: a plain register tag.
    await call("addNode", `${LIVE};4;${register21("Raw", 0, 0)}`, "Success");
    await shows(session, `${LIVE}.Raw`, 0x1014);
    await writeReaches(session, `${LIVE}.Raw`, DataType.UInt16, 1000, 1000);

    await call("addNode", `${LIVE};4;${register21("F", FACTOR, 0, ["0.5", "", "", "", "0"])}`, "Success");
    await shows(session, `${LIVE}.F`, 500);
    await writeReaches(session, `${LIVE}.F`, DataType.Double, 300, 600);
    // F and Raw share the register: it holds 1000 again for the edits below.
    await writeReaches(session, `${LIVE}.Raw`, DataType.UInt16, 1000, 1000);

    // [what, method, payload, answer, factor tag shows]
    const edits = [
        ["a new factor", "editNode", register21("F", FACTOR, 0, ["0.25", "", "", "", "0"]), "Success", 250],
        ["the write flag, kinds alone", "editNode", register21("F", FACTOR, 0, [], 0), "Success", 250],
        ["a factor that is no number", "editNode", register21("F", FACTOR, 0, ["abc", "", "", "", "0"]), "Failed", 250],
        ["a field too many", "editNode", register21("F", FACTOR, 0, ["0.5", "", "", "", "0", "0"]), "Failed", 250],
    ];
    for (const [what, method, payload, answer, value] of edits) {
        await call(method, `${LIVE}.F;4;${payload}`, answer);
        await shows(session, `${LIVE}.F`, value).catch((error) => {
            throw new Error(`after ${what}: ${error.message}`);
        });
    }

    await call("addNode", `${LIVE};4;${register21("Bad", FACTOR, 0, ["abc", "", "", "", "0"])}`, "Failed");
    assert.equal((await read(session, `${LIVE}.Bad`)).statusCode.name, "BadNodeIdUnknown", "a refused tag was added");

    await call("addNode", `${LIVE};4;${register21("S", SCALE, 0, ["0", "1000", "0", "100", "0"])}`, "Success");
    await shows(session, `${LIVE}.S`, 100);

    // An emulated device's Float32 constant.
    await call("addNode", "TCP1;2;Emu;9;1;1;125;2000;0", "Success");
    await call("addNode", "TCP1.Emu;3;G;100;0", "Success");
    await call("addNode", "TCP1.Emu.G;4;C;3;1;0;2;1;1;1;0;0;0;0;0;0;;;;;42.5", "Success");
    await shows(session, "TCP1.Emu.G.C", 42.5);

    await connection.close();
}

run(main);
