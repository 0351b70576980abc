// The published address space: namespace, folders, tags with their data
// types and access levels, service variables and the five methods.
"use strict";

const assert = require("node:assert/strict");
const {
    AttributeIds, BrowseDirection, DataType, NodeClass, resolveNodeId, ReferenceTypeIds,
} = require("node-opcua-client");
const { NS, nodeId, connect, run } = require("./common");

async function browse(session, id, referenceTypeId) {
    const result = await session.browse({
        nodeId: id,
        referenceTypeId,
        browseDirection: BrowseDirection.Forward,
        includeSubtypes: false,
        resultMask: 63,
    });
    assert.equal(result.statusCode.name, "Good", `browse ${id}`);
    return result.references;
}

function names(references) {
    return references.map((r) => r.nodeId.toString()).sort();
}

async function readAttributes(session, id) {
    const [dataType, accessLevel, userAccessLevel, displayName, value] = await session.read(
        [AttributeIds.DataType, AttributeIds.AccessLevel, AttributeIds.UserAccessLevel,
            AttributeIds.DisplayName, AttributeIds.Value].map((a) => ({ nodeId: id, attributeId: a })));
    return {
        dataType: dataType.value.value,
        accessLevel: accessLevel.value.value,
        userAccessLevel: userAccessLevel.value.value,
        displayName: displayName.value.value,
        value: value.value.value,
    };
}

async function main() {
    const connection = await connect();
    const { session } = connection;

    const namespaces = await session.readNamespaceArray();
    assert.equal(namespaces[NS], "ZeltModbusServerNS");

    const objects = await browse(session, "i=85", ReferenceTypeIds.Organizes);
    const folder = objects.find((r) => r.nodeId.toString() === nodeId("Каналы"));
    assert.ok(folder, "Каналы under Objects");
    assert.equal(folder.browseName.toString(), `${NS}:Каналы`);
    assert.equal(folder.typeDefinition.toString(), "ns=0;i=61");

    // Channels are organised below the folder, the methods are its components.
    assert.deepEqual(names(await browse(session, nodeId("Каналы"), ReferenceTypeIds.Organizes)),
        [nodeId("Dead"), nodeId("TCP1")]);
    const methods = ["addNode", "deleteNode", "editNode", "startExchange", "stopExchange"];
    assert.deepEqual(names(await browse(session, nodeId("Каналы"), ReferenceTypeIds.HasComponent)),
        methods.map((m) => nodeId(`Каналы.${m}`)).sort());
    assert.deepEqual(names(await browse(session, nodeId("TCP1"), ReferenceTypeIds.Organizes)),
        [nodeId("TCP1.Off"), nodeId("TCP1.PLC")]);
    assert.deepEqual(names(await browse(session, nodeId("TCP1.PLC"), ReferenceTypeIds.Organizes)),
        [nodeId("TCP1.PLC.Fast")]);

    // Tags: [name, data type, access level]
    const tags = [
        ["HR1", DataType.UInt16, 3],
        ["HR2", DataType.UInt32, 3],
        ["IR1", DataType.UInt16, 1],
        ["C1", DataType.Boolean, 3],
        ["DI1", DataType.Boolean, 1],
        ["HR500", DataType.UInt16, 2],
    ];
    const tagRefs = await browse(session, nodeId("TCP1.PLC.Fast"), ReferenceTypeIds.HasComponent);
    assert.deepEqual(names(tagRefs), tags.map(([n]) => nodeId(`TCP1.PLC.Fast.${n}`)).sort());
    for (const ref of tagRefs) {
        assert.equal(ref.nodeClass, NodeClass.Variable);
        assert.equal(ref.typeDefinition.toString(), "ns=0;i=63");
    }
    for (const [name, type, access] of tags) {
        const id = nodeId(`TCP1.PLC.Fast.${name}`);
        const a = await readAttributes(session, id);
        assert.equal(a.dataType.toString(), resolveNodeId(type).toString(), `${name} data type`);
        assert.equal(a.accessLevel, access, `${name} access level`);
        assert.equal(a.userAccessLevel, access, `${name} user access level`);
        assert.equal(a.displayName.text, `TCP1.PLC.Fast.${name}`);
        assert.equal(a.displayName.locale, "ru-RU");
    }

    // Service variables of each device: [name, data type, access level]
    const services = [
        ["_Emulation", DataType.Boolean, 3],
        ["_Exchange", DataType.Boolean, 3],
        ["_Connection", DataType.Int32, 1],
        ["_ResponseTime", DataType.Float, 1],
        ["_ScanTime", DataType.Float, 1],
    ];
    for (const device of ["TCP1.PLC", "TCP1.Off", "Dead.D"]) {
        const refs = await browse(session, nodeId(device), ReferenceTypeIds.HasComponent);
        assert.deepEqual(names(refs), services.map(([n]) => nodeId(`${device}.${n}`)).sort());
        for (const [name, type, access] of services) {
            const a = await readAttributes(session, nodeId(`${device}.${name}`));
            assert.equal(a.dataType.toString(), resolveNodeId(type).toString(), `${device}.${name}`);
            assert.equal(a.accessLevel, access, `${device}.${name} access level`);
        }
    }
    assert.equal((await readAttributes(session, nodeId("TCP1.PLC._Exchange"))).value, true);
    assert.equal((await readAttributes(session, nodeId("TCP1.Off._Exchange"))).value, false);
    assert.equal((await readAttributes(session, nodeId("TCP1.PLC._Emulation"))).value, false);

    // Methods: executable, one String in ("MyInput"), one String out ("MyOutput").
    const descriptions = {
        startExchange: "Начать мониторинг", stopExchange: "Остановить мониторинг",
        addNode: "Добавить ноду", deleteNode: "Удалить ноду", editNode: "Изменить ноду",
    };
    for (const method of methods) {
        const id = nodeId(`Каналы.${method}`);
        const [nodeClass, executable, userExecutable, displayName, description] = await session.read(
            [AttributeIds.NodeClass, AttributeIds.Executable, AttributeIds.UserExecutable,
                AttributeIds.DisplayName, AttributeIds.Description]
                .map((a) => ({ nodeId: id, attributeId: a })));
        assert.equal(nodeClass.value.value, NodeClass.Method);
        assert.equal(executable.value.value, true);
        assert.equal(userExecutable.value.value, true);
        assert.equal(displayName.value.value.text, method);
        assert.equal(description.value.value.text, descriptions[method]);
        const args = await session.getArgumentDefinition(id);
        for (const [list, name] of [[args.inputArguments, "MyInput"], [args.outputArguments, "MyOutput"]]) {
            assert.equal(list.length, 1, `${method} ${name}`);
            assert.equal(list[0].name, name);
            assert.equal(list[0].dataType.toString(), "ns=0;i=12");
            assert.equal(list[0].valueRank, -1);
        }
    }
    await connection.close();
}

run(main);
