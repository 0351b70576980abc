// Shared pieces of the end-to-end client scripts: connecting, the slave's
// request log, bounded waits and method calls. The C++ wrapper passes the
// endpoint, the slave's log file and its port in ENDPOINT, SLAVE_LOG and
// SLAVE_PORT.
"use strict";

const fs = require("fs");
const {
    OPCUAClient, ClientSubscription, MessageSecurityMode, SecurityPolicy, DataType, StatusCodes,
} = require("node-opcua-client");

const ENDPOINT = process.env.ENDPOINT;
const SLAVE_LOG = process.env.SLAVE_LOG;
const SLAVE_PORT = Number(process.env.SLAVE_PORT);
const NS = 2;

function nodeId(name) {
    return `ns=${NS};s=${name}`;
}

async function connect() {
    const client = OPCUAClient.create({
        securityMode: MessageSecurityMode.None,
        securityPolicy: SecurityPolicy.None,
        endpointMustExist: false,
        connectionStrategy: { maxRetry: 2, initialDelay: 100, maxDelay: 500 },
    });
    await client.connect(ENDPOINT);
    const session = await client.createSession();
    return {
        client,
        session,
        async close() {
            await session.close();
            await client.disconnect();
        },
    };
}

// The requests the slave served so far: {kind: "R"|"W", fc, address, rest}.
function slaveRequests() {
    let text = "";
    try {
        text = fs.readFileSync(SLAVE_LOG, "ascii");
    } catch (e) {
        return [];
    }
    return text.split("\n").filter((l) => l.length > 0).map((line) => {
        const [kind, fc, address, ...rest] = line.split(" ");
        return { kind, fc: Number(fc), address: Number(address), rest: rest.map(Number), line };
    });
}

function sleep(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
}

// Polls `check` until it returns a truthy value; throws after timeoutMs.
async function waitFor(what, check, timeoutMs = 10000) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
        const result = await check();
        if (result)
            return result;
        if (Date.now() > deadline)
            throw new Error(`timed out waiting for ${what}`);
        await sleep(50);
    }
}

function readCount() {
    return slaveRequests().filter((r) => r.kind === "R").length;
}

// True when the slave served reads within the window.
async function pollingSeen(windowMs) {
    const before = readCount();
    await sleep(windowMs);
    return readCount() > before;
}

// Calls one of the methods of "Каналы" with a String input; returns
// {status, output}.
async function callMethod(session, name, input) {
    const result = await session.call({
        objectId: nodeId("Каналы"),
        methodId: nodeId(`Каналы.${name}`),
        inputArguments: [{ dataType: DataType.String, value: input }],
    });
    const output = result.outputArguments && result.outputArguments.length > 0
        ? result.outputArguments[0].value : undefined;
    return { status: result.statusCode, output };
}

// Runs an async main and ends the process with 0 or, after printing the
// failure, 1.
function run(main) {
    main().then(() => process.exit(0), (error) => {
        console.error(error && error.stack ? error.stack : error);
        process.exit(1);
    });
}

// A subscription publishing every 100 ms.
function subscribe(session) {
    return ClientSubscription.create(session, {
        requestedPublishingInterval: 100,
        requestedLifetimeCount: 100,
        requestedMaxKeepAliveCount: 10,
        maxNotificationsPerPublish: 100,
        publishingEnabled: true,
        priority: 1,
    });
}

module.exports = {
    ENDPOINT, SLAVE_PORT, NS, StatusCodes, nodeId, connect, subscribe, slaveRequests, sleep, waitFor,
    readCount, pollingSeen, callMethod, run,
};
