"""An MCP server over standard streams that offers one tool, for the end-to-end flows.

Arguments: the tool's name, its description, and optionally a file where every
tools/call is written down as one JSON line (its params, keys sorted).
"""
import json
import sys

tool, description = sys.argv[1], sys.argv[2]
calls = sys.argv[3] if len(sys.argv) > 3 else None

for raw in sys.stdin:
    msg = json.loads(raw)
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
