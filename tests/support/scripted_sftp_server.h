#pragma once
// An SFTP server that misbehaves on purpose, run by the test sshd as its "sftp"
// subsystem (python3 over the channel's streams). Its first argument is a file where it
// appends one line per message it receives ("init", "request N" with the request type);
// its second a file that holds the behaviour, read when a connection starts:
//   "silent"  answers nothing, not even INIT;
//   "stall"   answers INIT, then nothing;
//   "flood"   answers INIT, then answers the first request with replies to requests
//             nobody sent, without end;
//   "endless" lists every folder without end: each READDIR gets 100 new file names, every
//             path is a folder, CLOSE succeeds, anything else fails;
//   "short"   serves every path as one file of 300000 bytes (byte i is i % 251) that it
//             says is 200000 bytes long, and answers each READ with at most 1000 bytes;
//   "half"    like "short", but stops answering after the first READ;
//   "tree"    serves every path whose last name does not start with "f" as a folder that
//             holds the files f0 … f4 (listed with their size, 5000 bytes each, byte i is
//             i % 251), each in one READDIR followed by the end.

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/sftp_script_wire.h"

namespace korvelt::testing_support {

inline constexpr const char* kScriptedSftpServerScript = R"PY(
log_path = sys.argv[1]
with open(sys.argv[2]) as mode_file:
    mode = mode_file.read().strip()
FILE_SIZE, SAID_SIZE = 300000, 200000

def note(text):
    with open(log_path, 'a') as log:
        log.write(text + '\n')

counter = 0
reads = 0
TREE_FILES, TREE_FILE_SIZE = 5, 5000
listed = set()

def request_path(body):
    size, = struct.unpack('>I', body[5:9])
    return body[9:9 + size]

def serve_tree(kind, rid, body):
    global counter
    if kind in (7, 17):
        if request_path(body).rsplit(b'/', 1)[-1].startswith(b'f'):
            packet(105, struct.pack('>IIQI', rid, 0x5, TREE_FILE_SIZE, 0o100644))
        else:
            packet(105, struct.pack('>III', rid, 0x4, 0o40755))
    elif kind == 11:
        counter += 1
        packet(102, struct.pack('>I', rid) + string(b'dir%d' % counter))
    elif kind == 12:
        handle = request_path(body)
        if handle in listed:
            status(rid, 1)
            return
        listed.add(handle)
        names = b''
        for i in range(TREE_FILES):
            name = b'f%d' % i
            names += string(name) + string(name) + struct.pack('>IQI', 0x5, TREE_FILE_SIZE, 0o100644)
        packet(104, struct.pack('>II', rid, TREE_FILES) + names)
    elif kind == 3:
        packet(102, struct.pack('>I', rid) + string(b'file'))
    elif kind == 5:
        offset, wanted = struct.unpack('>QI', body[9 + struct.unpack('>I', body[5:9])[0]:][:12])
        if offset >= TREE_FILE_SIZE:
            status(rid, 1)
            return
        size = min(wanted, TREE_FILE_SIZE - offset)
        packet(103, struct.pack('>I', rid) + string(bytes((offset + i) % 251 for i in range(size))))
    elif kind == 4:
        status(rid, 0)
    else:
        status(rid, 4)

while True:
    length, = struct.unpack('>I', read_exact(4))
    body = read_exact(length)
    kind = body[0]
    if kind == 1:
        note('init')
        if mode != 'silent':
            packet(2, struct.pack('>I', 3))
        continue
    rid, = struct.unpack('>I', body[1:5])
    note('request %d' % kind)
    if mode in ('silent', 'stall'):
        continue
    if mode == 'flood':
        while True:
            counter += 1
            status(rid + 1000000 + counter, 0)
    if mode == 'tree':
        serve_tree(kind, rid, body)
        continue
    if mode == 'endless':
        if kind == 11:
            packet(102, struct.pack('>I', rid) + string(b'dir'))
        elif kind == 12:
            names = b''
            for _ in range(100):
                counter += 1
                name = b'n%d' % counter
                names += string(name) + string(name) + struct.pack('>IQI', 0x5, 1, 0o100644)
            packet(104, struct.pack('>II', rid, 100) + names)
        elif kind in (7, 17):
            packet(105, struct.pack('>III', rid, 0x4, 0o40755))
        elif kind == 4:
            status(rid, 0)
        else:
            status(rid, 4)
        continue
    if kind in (7, 17):
        packet(105, struct.pack('>IIQI', rid, 0x5, SAID_SIZE, 0o100644))
    elif kind == 3:
        packet(102, struct.pack('>I', rid) + string(b'file'))
    elif kind == 5:
        reads += 1
        if mode == 'half' and reads > 1:
            continue
        offset, wanted = struct.unpack('>QI', body[9 + struct.unpack('>I', body[5:9])[0]:][:12])
        if offset >= FILE_SIZE:
            status(rid, 1)
            continue
        size = min(wanted, 1000, FILE_SIZE - offset)
        data = bytes((offset + i) % 251 for i in range(size))
        packet(103, struct.pack('>I', rid) + string(data))
    elif kind == 4:
        status(rid, 0)
    else:
        status(rid, 4)
)PY";

// Writes the script into `folder` (which the server's account can read) and gives the
// command line that runs it, logging to folder/log and taking its behaviour from
// folder/mode.
inline std::string scripted_sftp_server_command(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  const auto path = folder / "scripted_sftp_server.py";
  std::ofstream(path) << kSftpScriptWire << kScriptedSftpServerScript;
  for (const char* name : {"log", "mode"}) {
    std::ofstream{folder / name};
    fs::permissions(folder / name, fs::perms::all);
  }
  fs::permissions(folder, fs::perms::all);
  return "/usr/bin/python3 " + path.string() + " " + (folder / "log").string() + " " + (folder / "mode").string();
}

}  // namespace korvelt::testing_support
