#pragma once
// The framing that the tests' python3 SFTP servers share: whole reads from the channel,
// SFTP strings, packets and status replies. Put before a server's own script.

namespace korvelt::testing_support {

inline constexpr const char* kSftpScriptWire = R"PY(
import struct, sys

inp, out = sys.stdin.buffer, sys.stdout.buffer

def read_exact(n):
    data = b''
    while len(data) < n:
        chunk = inp.read(n - len(data))
        if not chunk:
            sys.exit(0)
        data += chunk
    return data

def string(b):
    return struct.pack('>I', len(b)) + b

def packet(kind, body):
    out.write(struct.pack('>IB', len(body) + 1, kind) + body)
    out.flush()

def status(rid, code):
    packet(101, struct.pack('>II', rid, code) + string(b'scripted') + string(b''))
)PY";

}  // namespace korvelt::testing_support
