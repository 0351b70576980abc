// Polling runs while sessions are open: the first session starts it, the
// last one to close stops it (counted at the slave).
"use strict";

const assert = require("node:assert/strict");
const { UserTokenType } = require("node-opcua-client");
const { StatusCodes, connect, readCount, waitFor, pollingSeen, sleep, run } = require("./common");

// Polling has stopped once no read arrives for a whole window.
async function pollingStops() {
    await waitFor("polling to stop", async () => !(await pollingSeen(700)), 5000);
}

async function main() {
    await sleep(1000);
    assert.equal(readCount(), 0, "polled before any session");

    const first = await connect();
    await waitFor("polling with the first session", () => pollingSeen(300), 5000);
    const second = await connect();
    await first.close();
    assert.ok(await pollingSeen(1000), "polling stopped while a session was open");

    await second.close();
    await pollingStops();

    // A session activated twice is still one session: its close stops polling.
    const again = await connect();
    await waitFor("polling with a new session", () => pollingSeen(300), 5000);
    const reactivated = await again.client.changeSessionIdentity(
        again.session, { type: UserTokenType.Anonymous });
    assert.equal(reactivated, StatusCodes.Good, "second activation refused");
    await again.close();
    await pollingStops();
}

run(main);
