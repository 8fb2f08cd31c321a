"""An MCP server over standard streams that offers one tool, for the end-to-end flows.

Arguments: the tool's name, its description, optionally a file where every
tools/call is written down as one JSON line (its params, keys sorted; "" for none),
and optionally a folder for a server that holds its first answer: it writes its
process id to "pid" there, "asked" once the first message has come, and answers only
once "release" exists (five minutes at most).
"""
import json
import os
import sys
import time

tool, description = sys.argv[1], sys.argv[2]
calls = sys.argv[3] if len(sys.argv) > 3 else None
hold = sys.argv[4] if len(sys.argv) > 4 else None


def mark(name, text=""):
    with open(os.path.join(hold, name), "w") as f:
        f.write(text)


def held():
    mark("asked")
    deadline = time.monotonic() + 300
    while not os.path.exists(os.path.join(hold, "release")) and time.monotonic() < deadline:
        time.sleep(0.05)


if hold:
    mark("pid", str(os.getpid()))

for raw in sys.stdin:
    msg = json.loads(raw)
    if hold and not os.path.exists(os.path.join(hold, "asked")):
        held()
    if "id" not in msg:
        continue
    if msg["method"] == "initialize":
        result = {"protocolVersion": "2025-03-26", "capabilities": {"tools": {}}, "serverInfo": {"name": "fixture"}}
    elif msg["method"] == "tools/list":
        result = {"tools": [{"name": tool, "description": description, "inputSchema": {"type": "object"}}]}
    elif msg["method"] == "tools/call":
        if calls:
            with open(calls, "a") as f:
                f.write(json.dumps(msg["params"], sort_keys=True) + "\n")
        result = {"content": [{"type": "text", "text": "done"}]}
    else:
        result = {}
    sys.stdout.write(json.dumps({"jsonrpc": "2.0", "id": msg["id"], "result": result}) + "\n")
    sys.stdout.flush()
