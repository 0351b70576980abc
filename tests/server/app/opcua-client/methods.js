// The five methods of "Каналы" called over OPC UA: polling switches, and
// addNode, editNode and deleteNode changing the running tree and the
// address space together, with table-driven payloads.
"use strict";

const assert = require("node:assert/strict");
const { AttributeIds, DataType, resolveNodeId } = require("node-opcua-client");
const {
    SLAVE_PORT, nodeId, connect, slaveRequests, waitFor, pollingSeen, callMethod, run, sleep,
} = require("./common");

// 127.0.0.1 as the payload carries it: first octet in the lowest byte.
const LOOPBACK = 0x0100007F;

async function exists(session, name) {
    const dataValue = await session.read({ nodeId: nodeId(name), attributeId: AttributeIds.NodeClass });
    return dataValue.statusCode.name === "Good";
}

async function attribute(session, name, attributeId) {
    const dataValue = await session.read({ nodeId: nodeId(name), attributeId });
    return dataValue.value.value;
}

async function expectCalls(session, cases) {
    for (const [method, payload, answer] of cases) {
        const { status, output } = await callMethod(session, method, payload);
        assert.equal(status.name, "Good", `${method} ${payload}`);
        assert.equal(output, answer, `${method} ${payload}`);
    }
}

async function main() {
    const connection = await connect();
    const { session } = connection;
    await waitFor("polling with the first session", () => pollingSeen(300));

    // Polling switches; an empty input changes nothing.
    await expectCalls(session, [["stopExchange", "", "Success"]]);
    assert.ok(await pollingSeen(500), "stopExchange with an empty input stopped polling");
    await expectCalls(session, [["stopExchange", "1", "Success"]]);
    await sleep(300);
    assert.ok(!(await pollingSeen(800)), "polling went on after stopExchange");
    await expectCalls(session, [["startExchange", "", "Success"]]);
    assert.ok(!(await pollingSeen(500)), "startExchange with an empty input started polling");
    await expectCalls(session, [["startExchange", "1", "Success"]]);
    await waitFor("polling after startExchange", () => pollingSeen(300));

    // Empty payloads are refused by status, without an output.
    for (const method of ["addNode", "editNode", "deleteNode"]) {
        const { status } = await callMethod(session, method, "");
        assert.equal(status.name, "Bad", `${method} without input`);
    }

    // addNode: [payload, answer]; numbers travel as decimal text.
    await expectCalls(session, [
        ["addNode", `Каналы;1;TCP2;1;2;500;1;0;${LOOPBACK};${SLAVE_PORT};1000`, "Success"],
        ["addNode", "TCP2;2;Dev;200;1;0;125;2000;0", "Success"],
        ["addNode", "TCP2.Dev;3;Grp;100;0", "Success"],
        ["addNode", "TCP2.Dev.Grp;4;T7;3;8;2;1;1;1;0;0;0;0;0;0;0", "Success"],
        ["addNode", "TCP2.Dev.Grp;4;S;3;9;2;1;1;0;0;0;0;1;1;0;0", "Success"],
        // Refused, nothing added: unknown parent, wrong parent kind, taken
        // name, invalid field, wrong field count, unknown kind.
        ["addNode", "Nowhere;2;D;3;1;0;125;2000;0", "Failed"],
        ["addNode", "Каналы;2;D;3;1;0;125;2000;0", "Failed"],
        ["addNode", "TCP2;2;Dev;4;1;0;125;2000;0", "Failed"],
        ["addNode", "TCP2.Dev;3;Bad;100;9", "Failed"],
        ["addNode", "TCP2.Dev.Grp;4;Short;3;8;2", "Failed"],
        ["addNode", "TCP2;7;X;1;1;1;1;1;1", "Failed"],
    ]);
    for (const name of ["TCP2", "TCP2.Dev", "TCP2.Dev._Exchange", "TCP2.Dev._ScanTime",
        "TCP2.Dev.Grp", "TCP2.Dev.Grp.T7", "TCP2.Dev.Grp.S"])
        assert.ok(await exists(session, name), `${name} published`);
    for (const name of ["TCP2.D", "Каналы.D", "TCP2.Dev.Bad", "TCP2.Dev.Grp.Short", "TCP2.X"])
        assert.ok(!(await exists(session, name)), `${name} published though refused`);
    assert.equal(await attribute(session, "TCP2.Dev.Grp.T7", AttributeIds.AccessLevel), 3);
    assert.equal((await attribute(session, "TCP2.Dev.Grp.S", AttributeIds.DataType)).toString(),
        resolveNodeId(DataType.Double).toString(), "a scaled tag is a Double");

    // The added channel polls its device at the address the payload gave.
    await waitFor("device 200 polled", () => slaveRequests().length > 0 &&
        readsOfNewTag().length > 0);
    await waitFor("T7 read from the slave", async () => {
        const dataValue = await session.read({ nodeId: nodeId("TCP2.Dev.Grp.T7"), attributeId: AttributeIds.Value });
        return dataValue.statusCode.name === "Good" && typeof dataValue.value.value === "number" &&
            dataValue.value.value >= 0x1000;
    });

    // editNode: the write flag and value type of T7 change its published
    // access level and data type; a rename publishes the item under its new
    // full name (methods and node ids alike) and frees the old one.
    await expectCalls(session, [
        ["editNode", "TCP2.Dev.Grp.T7;4;T8;3;8;3;3;1;0;0;0;0;0;0;0;0", "Success"],
        ["editNode", "TCP2.Dev.Grp.T7;4;T9;3;8;2;1;1;1;0;0;0;0;0;0;0", "Failed"],
        ["editNode", "TCP2.Dev.Grp.T8;4;T8;3;8;3;3;1;0;0;0;0;0;0;0;0", "Success"],
        ["editNode", "TCP2.Dev.Grp.T8;4;S;3;8;3;3;1;0;0;0;0;0;0;0;0", "Failed"],
        ["editNode", "TCP2.Dev.Grp.T8;3;T8;100;0", "Failed"],
        ["editNode", "TCP2.Dev;2;Dev2;201;1;0;125;2000;0", "Success"],
        ["editNode", "TCP2.Dev2.Grp.T8;4;T8;3;8;3;3;1;0;0;0;0;0;0;0;0", "Success"],
        ["editNode", "Nothing;2;D;1;1;0;125;2000;0", "Failed"],
    ]);
    assert.equal(await attribute(session, "TCP2.Dev2.Grp.T8", AttributeIds.AccessLevel), 1);
    assert.equal((await attribute(session, "TCP2.Dev2.Grp.T8", AttributeIds.DataType)).toString(),
        resolveNodeId(DataType.UInt32).toString());
    for (const name of ["TCP2.Dev.Grp.T7", "TCP2.Dev2.Grp.T7", "TCP2.Dev", "TCP2.Dev._Exchange"])
        assert.ok(!(await exists(session, name)), `${name} still published after the renames`);

    // deleteNode: a whole subtree goes; the folder, methods and unknown
    // names are refused.
    await expectCalls(session, [
        ["deleteNode", "TCP2.Dev2.Grp.S", "Success"],
        ["deleteNode", "TCP2.Dev2.Grp.S", "Failed"],
        ["deleteNode", "Каналы", "Failed"],
        ["deleteNode", "Каналы.addNode", "Failed"],
        ["deleteNode", "Nothing", "Failed"],
        ["deleteNode", "TCP2", "Success"],
        ["deleteNode", "TCP2.Dev2.Grp.T8", "Failed"],
        ["editNode", "TCP2.Dev2;2;Dev2;201;1;0;125;2000;0", "Failed"],
    ]);
    for (const name of ["TCP2", "TCP2.Dev2", "TCP2.Dev2.Grp", "TCP2.Dev2.Grp.T8", "TCP2.Dev2._Exchange"])
        assert.ok(!(await exists(session, name)), `${name} still published`);
    assert.ok(await exists(session, "Каналы.addNode"));
    await expectCalls(session, [["addNode", "Каналы;1;TCP2;1;2;500;1;0;1;502;1000", "Success"]]);

    // The loaded tree polls on after all the changes.
    await waitFor("polling after the edits", () => pollingSeen(300));
    await connection.close();
}

// Reads of the added tag: configured holding register 8 is protocol address 7,
// as for a tag loaded from the file.
function readsOfNewTag() {
    return slaveRequests().filter((r) => r.kind === "R" && r.fc === 3 && r.address === 7);
}

run(main);
