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
//             i % 251), each in one READDIR followed by the end;
//   "nonames" answers every READDIR with a reply that holds no names;
//   "drip S"  lists every folder without end, one new name per READDIR, each S seconds
//             after it was asked;
//   "endlessfile" serves every path as a file listed at 1000 bytes whose reads never end;
//   "trickle S" serves every path as a file of 40000 bytes (byte i is i % 251) and sends
//             each DATA reply in pieces of 5000 bytes, S seconds apart;
//   "tiny"    announces (through the limits extension) reads, writes and packets of 1
//             byte, and serves every path as a file of 4 MiB (byte i is i % 251), each
//             READ answered as asked; it takes in every request that has come before it
//             answers, and logs "in flight N" each time more READs than ever before wait
//             unanswered;
//   "refuse"  refuses MKDIR (permission denied), finds nothing on STAT and LSTAT (no such
//             file), answers nothing for a path whose last name is "silent", and answers
//             every request on a path whose last name is "sN" with status N;
//   "garble N" serves like "tree" and also takes writes, new folders and removals, but
//             garbles about one reply in N (chosen at random per connection): a flipped
//             bit, a wrong id, a repeated, dropped, torn or overlong reply, one sent a
//             byte at a time, or a broken count or length.

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/sftp_script_wire.h"

namespace korvelt::testing_support {

inline constexpr const char* kScriptedSftpServerScript = R"PY(
import os, random, select, time

inp = sys.stdin.buffer.raw  # unbuffered, so that select sees every request still to read

log_path = sys.argv[1]
with open(sys.argv[2]) as mode_file:
    words = mode_file.read().split()
mode, args = (words[0], words[1:]) if words else ('', [])
FILE_SIZE, SAID_SIZE = 300000, 200000

def note(text):
    with open(log_path, 'a') as log:
        log.write(text + '\n')

counter = 0
reads = 0
TREE_FILES, TREE_FILE_SIZE = 5, 5000
listed = set()

rng = random.Random(os.getpid())

def garbled(raw):
    if rng.randrange(int(args[0])) != 0:
        return [raw]
    how = rng.choice(['flip', 'id', 'repeat', 'drop', 'torn', 'overlong', 'bytewise', 'count'])
    b = bytearray(raw)
    if how == 'flip':
        i = rng.randrange(len(b))
        b[i] ^= 1 << rng.randrange(8)
    elif how == 'id' and len(b) >= 9:
        b[5:9] = struct.pack('>I', rng.randrange(60))
    elif how == 'repeat':
        return [raw, raw]
    elif how == 'drop':
        return []
    elif how == 'torn':
        return [raw[:rng.randrange(1, len(raw))]]
    elif how == 'overlong':
        extra = rng.choice([1, 100, 1 << 20, (1 << 32) - len(raw)])
        b[0:4] = struct.pack('>I', (len(raw) - 4 + extra) & 0xffffffff)
        return [bytes(b) + bytes(min(extra, 100))]
    elif how == 'bytewise':
        return [raw[i:i + 1] for i in range(len(raw))]
    elif how == 'count' and len(b) >= 13:
        b[9:13] = struct.pack('>I', rng.choice([0, 1, 7, 1 << 31, (1 << 32) - 1]))
    return [bytes(b)]

plain_packet = packet

def packet(kind, body):
    if mode != 'garble':
        return plain_packet(kind, body)
    for piece in garbled(struct.pack('>IB', len(body) + 1, kind) + body):
        out.write(piece)
        out.flush()

def request_path(body):
    size, = struct.unpack('>I', body[5:9])
    return body[9:9 + size]

def serve_tree(kind, rid, body, writable=False):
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
    elif kind == 4 or (writable and kind in (6, 13, 14, 15)):
        status(rid, 0)
    else:
        status(rid, 4)

def read_offset(body):
    return struct.unpack('>QI', body[9 + struct.unpack('>I', body[5:9])[0]:][:12])

def names_packet(rid, names):
    entries = b''
    for name in names:
        entries += string(name) + string(name) + struct.pack('>IQI', 0x5, 1, 0o100644)
    packet(104, struct.pack('>II', rid, len(names)) + entries)

def serve_growing(kind, rid, body):
    global counter
    if kind == 11:
        packet(102, struct.pack('>I', rid) + string(b'dir'))
    elif kind == 12:
        if mode == 'nonames':
            names_packet(rid, [])
        else:
            time.sleep(float(args[0]))
            counter += 1
            names_packet(rid, [b'n%d' % counter])
    elif kind in (7, 17):
        if mode == 'endlessfile':
            packet(105, struct.pack('>IIQI', rid, 0x5, 1000, 0o100644))
        else:
            packet(105, struct.pack('>III', rid, 0x4, 0o40755))
    elif kind == 3:
        packet(102, struct.pack('>I', rid) + string(b'file'))
    elif kind == 5:
        offset, wanted = read_offset(body)
        packet(103, struct.pack('>I', rid) + string(bytes(min(wanted, 65536))))
    elif kind == 4:
        status(rid, 0)
    else:
        status(rid, 4)

TRICKLE_SIZE, TRICKLE_PIECE = 40000, 5000

def serve_trickle(kind, rid, body):
    if kind in (7, 17):
        packet(105, struct.pack('>IIQI', rid, 0x5, TRICKLE_SIZE, 0o100644))
    elif kind == 3:
        packet(102, struct.pack('>I', rid) + string(b'file'))
    elif kind == 5:
        offset, wanted = read_offset(body)
        if offset >= TRICKLE_SIZE:
            status(rid, 1)
            return
        data = bytes((offset + i) % 251 for i in range(min(wanted, TRICKLE_SIZE - offset)))
        raw = struct.pack('>IBI', len(data) + 9, 103, rid) + string(data)
        for at in range(0, len(raw), TRICKLE_PIECE):
            if at:
                time.sleep(float(args[0]))
            out.write(raw[at:at + TRICKLE_PIECE])
            out.flush()
    elif kind == 4:
        status(rid, 0)
    else:
        status(rid, 4)

TINY_SIZE = 4 * 1024 * 1024
tiny_data = b''

def serve_tiny(kind, rid, body):
    global tiny_data
    if kind == 200:
        packet(201, struct.pack('>IQQQQ', rid, 1, 1, 1, 0))
    elif kind in (7, 17):
        packet(105, struct.pack('>IIQI', rid, 0x5, TINY_SIZE, 0o100644))
    elif kind == 3:
        packet(102, struct.pack('>I', rid) + string(b'file'))
    elif kind == 5:
        if not tiny_data:
            tiny_data = bytes(i % 251 for i in range(TINY_SIZE))
        offset, wanted = read_offset(body)
        if offset >= TINY_SIZE:
            status(rid, 1)
        else:
            packet(103, struct.pack('>I', rid) + string(tiny_data[offset:offset + wanted]))
    elif kind == 4:
        status(rid, 0)
    else:
        status(rid, 4)

def refusal(kind, rid, body):
    name = request_path(body).rsplit(b'/', 1)[-1] if kind in (3, 7, 13, 14, 15, 17) else b''
    if name == b'silent':
        return
    if name.startswith(b's') and name[1:].isdigit():
        status(rid, int(name[1:]))
    elif kind == 14:
        status(rid, 3)
    elif kind in (7, 17):
        status(rid, 2)
    else:
        status(rid, 4)

def serve(body):
    kind = body[0]
    rid, = struct.unpack('>I', body[1:5])
    if mode == 'tiny':
        serve_tiny(kind, rid, body)
    elif mode == 'refuse':
        refusal(kind, rid, body)
    elif mode == 'trickle':
        serve_trickle(kind, rid, body)
    elif mode == 'garble':
        serve_tree(kind, rid, body, writable=True)
    else:
        serve_growing(kind, rid, body)

def held_requests(first):
    # Every request that has come, so that the count of reads held is the client's.
    held = [first]
    while mode == 'tiny' and select.select([inp], [], [], 0.05)[0]:
        length, = struct.unpack('>I', read_exact(4))
        held.append(read_exact(length))
        note('request %d' % held[-1][0])
    return held

most_in_flight = 0

while True:
    length, = struct.unpack('>I', read_exact(4))
    body = read_exact(length)
    kind = body[0]
    if kind == 1:
        note('init')
        if mode == 'tiny':
            packet(2, struct.pack('>I', 3) + string(b'limits@openssh.com') + string(b'1'))
        elif mode != 'silent':
            packet(2, struct.pack('>I', 3))
        continue
    rid, = struct.unpack('>I', body[1:5])
    note('request %d' % kind)
    if mode in ('silent', 'stall'):
        continue
    if mode in ('nonames', 'drip', 'endlessfile', 'trickle', 'tiny', 'refuse', 'garble'):
        held = held_requests(body)
        reads = sum(1 for request in held if request[0] == 5)
        if reads > most_in_flight:
            most_in_flight = reads
            note('in flight %d' % reads)
        for request in held:
            serve(request)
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
