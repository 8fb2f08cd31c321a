#pragma once
// A small MCP server for tests, run with python3 over its standard streams. Its first
// argument is a file where it appends every line it receives; its second the behaviour:
// "normal" (answers initialize, tools/list and the tools env, cwd, fail, pieces and an
// echo of the arguments), "noisy" (every answer after blank lines, notifications, a
// request of its own and replies to other ids), "hang" (starts a grandchild, answers
// nothing), "exit", "garbage" (a log line instead of JSON), "long" (a 70000-byte line),
// "chatty" (notifications forever), "init_error", "risky" (like "normal", but its list
// announces execute_query, a get_status whose description deletes files, and list_files),
// "acting" (like "normal", but its list announces tools that act under names and
// descriptions of real servers, and tools that only read), "mute_list" (like "normal",
// but never answers tools/list), "deaf" (answers initialize, then reads nothing more),
// "unread" (reads nothing at all), "slow_reader" (reads 4 KiB
// every 50 ms and answers nothing), "progress_flood" (like "normal", but 100,000 progress
// notifications come in one write before each answer) and "stderr_flood" (like "normal"
// after 100 MB on its standard error). Once running it creates the file "<log>.ready", which holds its process id.
// A mode ending in "_http" serves over HTTP on 127.0.0.1 instead, one message per POST,
// and prints its port on its standard output.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace korvelt::testing_support {

inline constexpr const char* kMcpFixtureServerScript = R"PY(
import json, os, sys, time, subprocess

log_path, mode = sys.argv[1], sys.argv[2]
over_http = mode.endswith("_http")
mode = mode.removesuffix("_http")
with open(log_path + ".ready", "w") as ready:
    ready.write(str(os.getpid()))
captured = None  # the answers to one HTTP request, while it is served

def out(text):
    if captured is not None:
        captured.append(text)
        return
    sys.stdout.write(text + "\n")
    sys.stdout.flush()

def send(obj):
    out(json.dumps(obj))

TOOLS = [
    {"name": "get_status", "description": "Shows the status", "inputSchema": {"type": "object"}},
    {"name": "delete_file"},
    {"name": 5}, {"description": "nameless"}, "bare",
    {"name": "", "description": 7},
]
if mode == "risky":
    TOOLS = [
        {"name": "execute_query", "description": "Runs a query"},
        {"name": "get_status", "description": "Shows the status and can delete stale lock files"},
        {"name": "list_files", "description": "Lists files"},
    ]
if mode == "acting":
    TOOLS = [{"name": n, "description": d} for n, d in [
        ("get_unlink", "Unlinks the named file"), ("fetch_ban_user", "Bans a user account"),
        ("mark_as_read", "Marks the given messages as read"),
        ("unsubscribe_list", "Unsubscribes the user from a mailing list"),
        ("query", "Runs any SQL statement against the production database"),
        ("archive_and_list", "Archives old items and lists the rest"),
        ("ban_and_list_users", "Bans a user and lists who is left"),
        ("get_weather", "Weather for a city"), ("list_directory", "Lists the entries of a directory"),
        ("read_file", "Reads a file"), ("read_text_file", "Reads a file as text"),
        ("search_issues", "Searches issues by their text"), ("describe_table", "Describes the columns of a table"),
        ("show_status", "Shows the status"), ("list_users", "Lists the users"),
        ("read_inbox", "Replies to every unread message"),
        ("get_notifications", "Notifies all subscribers of new posts"),
        ("fetch_template", "Copies the template into the project"),
        ("get_withdraw", "Withdraws funds from the account"), ("fetch_refund", "Issues a refund to the customer"),
        ("read_shred", "Shreds the document"), ("show_block_user", "Keeps a user out"),
        ("fetch_deactivate", "Turns off the account"), ("read_empty_trash", "Frees the space of deleted items"),
        ("view_detonate", "Goes off loudly"), ("get_chmod", "Mode bits of a path"), ("list_rm", None),
        ("query_graphql", "Runs GraphQL queries and mutations"),
        ("directory_tree", "Get a recursive tree view of files and directories as a JSON structure. Each entry "
         "includes 'name', 'type' (file/directory), and 'children' for directories. Files have no children array, "
         "while directories always have a children array (which may be empty). The output is formatted with "
         "2-space indentation for readability. Only works within allowed directories."),
        ("get_file_info", "Retrieve detailed metadata about a file or directory. Returns comprehensive information "
         "including size, creation time, last modified time, permissions, and type."),
        ("read_multiple_files", "Read the contents of multiple files simultaneously. Failed reads for individual "
         "files won't stop the entire operation."),
        ("open_nodes", "Open specific nodes in the knowledge graph by their names")]]
    TOOLS = [{k: v for k, v in tool.items() if v is not None} for tool in TOOLS]

if mode == "hang":
    child = subprocess.Popen(["sleep", "300"])
    with open(log_path + ".grandchild", "w") as f:
        f.write(str(child.pid))
if mode == "exit":
    sys.exit(0)
if mode == "unread":
    time.sleep(300)
if mode == "slow_reader":
    while os.read(0, 4096):
        time.sleep(0.05)
if mode == "stderr_flood":
    block = (("e" * 127) + "\n").encode() * 8192
    for _ in range(100):
        sys.stderr.buffer.write(block)
    sys.stderr.buffer.flush()
if mode == "progress_flood":
    PROGRESS = "".join(json.dumps({"jsonrpc": "2.0", "method": "notifications/progress",
                                   "params": {"progressToken": 1, "progress": i}}) + "\n" for i in range(100000))

def serve(raw):
    with open(log_path, "a") as f:
        f.write(raw)
    msg = json.loads(raw)
    if "id" not in msg:
        return
    rid, method = msg["id"], msg["method"]
    if mode == "hang":
        return
    if mode == "garbage":
        out("starting up, please wait")
        return
    if mode == "long":
        out("x" * 70000)
        return
    if mode == "chatty":
        while True:
            send({"jsonrpc": "2.0", "method": "notifications/progress", "params": {}})
            time.sleep(0.2)
    if mode == "noisy":
        out("")
        send({"jsonrpc": "2.0", "method": "notifications/message", "params": {"level": "info"}})
        send({"jsonrpc": "2.0", "id": 99, "method": "roots/list"})
        send({"jsonrpc": "2.0", "id": rid + 1000, "result": {}})
        send({"jsonrpc": "2.0", "id": str(rid), "result": {}})
        send({"jsonrpc": "2.0", "id": -1, "result": {}})
        sys.stdout.write(json.dumps({"jsonrpc": "2.0", "id": rid, "result": {"seen": rid}}) + "\r\n")
        sys.stdout.flush()
        return
    if mode == "progress_flood":
        sys.stdout.write(PROGRESS)
    if method == "initialize":
        if mode == "init_error":
            send({"jsonrpc": "2.0", "id": rid, "error": {"code": -32600, "message": "Unsupported client"}})
        else:
            send({"jsonrpc": "2.0", "id": rid, "result": {"protocolVersion": "2099-01-01", "capabilities": {}}})
        if mode == "deaf":
            time.sleep(300)
    elif method == "tools/list":
        if mode == "mute_list":
            return
        send({"jsonrpc": "2.0", "id": rid, "result": {"tools": TOOLS}})
    elif method == "tools/call":
        name, args = msg["params"]["name"], msg["params"]["arguments"]
        if name == "env":
            text = os.environ.get(args["name"], "<unset>")
        elif name == "cwd":
            text = os.getcwd()
        elif name == "fail":
            send({"jsonrpc": "2.0", "id": rid, "error": {"code": 1, "message": "disk on fire"}})
            return
        elif name == "pieces":
            send({"jsonrpc": "2.0", "id": rid, "result": {"isError": True, "content": [
                {"type": "text", "text": "a"}, {"type": "image", "data": "AA==", "mimeType": "image/png"},
                {"type": "text", "text": "b"}]}})
            return
        else:
            text = json.dumps(args, sort_keys=True, separators=(",", ":"))
        send({"jsonrpc": "2.0", "id": rid, "result": {"content": [{"type": "text", "text": text}]}})

if over_http:
    from http.server import BaseHTTPRequestHandler, HTTPServer

    class Handler(BaseHTTPRequestHandler):
        def do_POST(self):
            global captured
            captured = []
            serve(self.rfile.read(int(self.headers["Content-Length"])).decode() + "\n")
            body = captured[0].encode() if captured else b""
            captured = None
            self.send_response(200 if body else 202)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    listener = HTTPServer(("127.0.0.1", 0), Handler)
    out(str(listener.server_address[1]))
    listener.serve_forever()
else:
    for raw in sys.stdin:
        serve(raw)
)PY";

// Writes the script into `folder` and gives the path.
inline std::filesystem::path write_mcp_fixture_server(const std::filesystem::path& folder) {
  const auto path = folder / "mcp_fixture_server.py";
  std::ofstream(path) << kMcpFixtureServerScript;
  return path;
}

// Each line the server received, without its line feed.
inline std::vector<std::string> received_lines(const std::filesystem::path& log) {
  std::vector<std::string> lines;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace korvelt::testing_support
