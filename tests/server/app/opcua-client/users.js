// User names over encrypted endpoints, with a client certificate the server
// trusts: every endpoint offers each token type once, user names and
// certificates under an encrypting policy, and passwords are checked, an
// empty one like any other. The C++ side passes the certificate, its key and
// its application URI in CLIENT_CERTIFICATE, CLIENT_KEY and CLIENT_URI; the
// server refuses anonymous sessions and knows "operator" with "Пароль1" and
// "blank" with an empty password.
"use strict";

const assert = require("node:assert/strict");
const {
    OPCUAClient, MessageSecurityMode, SecurityPolicy, UserTokenType,
} = require("node-opcua-client");
const { ENDPOINT, run } = require("./common");

const NO_SECURITY = "http://opcfoundation.org/UA/SecurityPolicy#None";

function createClient(securityMode, securityPolicy) {
    return OPCUAClient.create({
        securityMode,
        securityPolicy,
        certificateFile: process.env.CLIENT_CERTIFICATE,
        privateKeyFile: process.env.CLIENT_KEY,
        applicationUri: process.env.CLIENT_URI,
        endpointMustExist: false,
        connectionStrategy: { maxRetry: 0 },
    });
}

function checkTokenPolicies(endpoints) {
    assert.ok(endpoints.length > 2, "no secure endpoints");
    for (const endpoint of endpoints) {
        const name = `${endpoint.securityPolicyUri} ${MessageSecurityMode[endpoint.securityMode]}`;
        const types = endpoint.userIdentityTokens.map((token) => token.tokenType).sort();
        assert.deepEqual(types, [UserTokenType.UserName, UserTokenType.Certificate], name);
        for (const token of endpoint.userIdentityTokens) {
            const policy = token.securityPolicyUri || endpoint.securityPolicyUri;
            assert.notEqual(policy, NO_SECURITY, `${name}: ${UserTokenType[token.tokenType]}`);
        }
    }
}

// Whether a session opens for the user over a channel of its own.
async function logsIn(channel, userName, password) {
    const client = createClient(channel.mode, channel.policy);
    await client.connect(ENDPOINT);
    try {
        const session = await client.createSession({ type: UserTokenType.UserName, userName, password });
        await session.close();
        return true;
    } catch (error) {
        return false;
    } finally {
        await client.disconnect();
    }
}

async function main() {
    const discovery = createClient(MessageSecurityMode.None, SecurityPolicy.None);
    await discovery.connect(ENDPOINT);
    checkTokenPolicies(await discovery.getEndpoints());
    await discovery.disconnect();

    const channels = [
        { mode: MessageSecurityMode.SignAndEncrypt, policy: SecurityPolicy.Basic256Sha256 },
        { mode: MessageSecurityMode.Sign, policy: SecurityPolicy.Aes128_Sha256_RsaOaep },
    ];
    const logins = [
        { userName: "operator", password: "Пароль1", accepted: true },
        { userName: "blank", password: "", accepted: true },
        { userName: "blank", password: "Пароль1", accepted: false },
        { userName: "operator", password: "", accepted: false },
    ];
    for (const channel of channels) {
        for (const login of logins) {
            const what = `${login.userName}/${login.password} over ${channel.policy}`;
            assert.equal(await logsIn(channel, login.userName, login.password), login.accepted, what);
        }
    }
}

run(main);
