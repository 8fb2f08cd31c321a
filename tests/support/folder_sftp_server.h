#pragma once
// A plain SFTP version 3 server of the tests' own over the real file system, run by the
// test sshd as its "sftp" subsystem (python3 over the channel's streams). Unlike
// OpenSSH's it applies no umask: files and folders get exactly the modes a client asks
// for. Names are the file system's bytes, UTF-8 or not, and links are reported as links
// (LSTAT) or followed (STAT, OPEN), so a dangling one fails as "no such file".

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/sftp_script_wire.h"

namespace korvelt::testing_support {

inline constexpr const char* kFolderSftpServerScript = R"PY(
import errno, os

os.umask(0)
handles, next_handle = {}, 0

class Cursor:
    def __init__(self, data):
        self.data, self.at = data, 0
    def u32(self):
        self.at += 4
        return struct.unpack('>I', self.data[self.at - 4:self.at])[0]
    def u64(self):
        self.at += 8
        return struct.unpack('>Q', self.data[self.at - 8:self.at])[0]
    def string(self):
        size = self.u32()
        self.at += size
        return self.data[self.at - size:self.at]
    def attrs(self):
        flags, mode = self.u32(), None
        if flags & 1: self.u64()
        if flags & 2: self.u32(); self.u32()
        if flags & 4: mode = self.u32()
        if flags & 8: self.u32(); self.u32()
        if flags & 0x80000000:
            for _ in range(self.u32()): self.string(); self.string()
        return mode

def attrs(st):
    return struct.pack('>IQIIIII', 0xF, st.st_size, st.st_uid, st.st_gid, st.st_mode,
                       int(st.st_atime), int(st.st_mtime))

def failure(rid, error):
    codes = {errno.ENOENT: 2, errno.ENOTDIR: 2, errno.ELOOP: 2, errno.EACCES: 3, errno.EPERM: 3}
    status(rid, codes.get(error.errno, 4))

def new_handle(value):
    global next_handle
    next_handle += 1
    handles[b'%d' % next_handle] = value
    return b'%d' % next_handle

def serve(kind, rid, c):
    if kind == 3:
        path, pflags = c.string(), c.u32()
        mode = c.attrs()
        flags = os.O_RDWR if pflags & 3 == 3 else os.O_WRONLY if pflags & 2 else os.O_RDONLY
        for bit, os_bit in ((4, os.O_APPEND), (8, os.O_CREAT), (0x10, os.O_TRUNC), (0x20, os.O_EXCL)):
            if pflags & bit: flags |= os_bit
        fd = os.open(path, flags, 0o666 if mode is None else mode & 0o7777)
        packet(102, struct.pack('>I', rid) + string(new_handle(fd)))
    elif kind == 4:
        value = handles.pop(c.string())
        if isinstance(value, int): os.close(value)
        status(rid, 0)
    elif kind == 5:
        fd, offset, size = handles[c.string()], c.u64(), c.u32()
        data = os.pread(fd, min(size, 65536), offset)
        if data: packet(103, struct.pack('>I', rid) + string(data))
        else: status(rid, 1)
    elif kind == 6:
        fd, offset, data = handles[c.string()], c.u64(), c.string()
        os.pwrite(fd, data, offset)
        status(rid, 0)
    elif kind in (7, 17):
        path = c.string()
        st = os.lstat(path) if kind == 7 else os.stat(path)
        packet(105, struct.pack('>I', rid) + attrs(st))
    elif kind == 8:
        packet(105, struct.pack('>I', rid) + attrs(os.fstat(handles[c.string()])))
    elif kind in (9, 10):
        status(rid, 0)
    elif kind == 11:
        path = c.string()
        names = [b'.', b'..'] + os.listdir(path)
        packet(102, struct.pack('>I', rid) + string(new_handle([path, names])))
    elif kind == 12:
        folder, names = handles[c.string()]
        batch, names[:] = names[:100], names[100:]
        if not batch:
            status(rid, 1)
            return
        body = b''
        for name in batch:
            body += string(name) + string(name) + attrs(os.lstat(os.path.join(folder, name)))
        packet(104, struct.pack('>II', rid, len(batch)) + body)
    elif kind == 13:
        os.unlink(c.string()); status(rid, 0)
    elif kind == 14:
        path = c.string()
        mode = c.attrs()
        os.mkdir(path, 0o777 if mode is None else mode & 0o7777); status(rid, 0)
    elif kind == 15:
        os.rmdir(c.string()); status(rid, 0)
    elif kind == 16:
        path = os.path.realpath(c.string())
        packet(104, struct.pack('>II', rid, 1) + string(path) + string(path) + struct.pack('>I', 0))
    elif kind == 18:
        os.rename(c.string(), c.string()); status(rid, 0)
    elif kind == 19:
        target = os.readlink(c.string())
        packet(104, struct.pack('>II', rid, 1) + string(target) + string(target) + struct.pack('>I', 0))
    else:
        status(rid, 8)

while True:
    length, = struct.unpack('>I', read_exact(4))
    body = read_exact(length)
    if body[0] == 1:
        packet(2, struct.pack('>I', 3))
        continue
    rid, = struct.unpack('>I', body[1:5])
    try:
        serve(body[0], rid, Cursor(body[5:]))
    except OSError as error:
        failure(rid, error)
)PY";

// Writes the script into `folder` (which the server's account can read) and gives the
// command line that runs it.
inline std::string folder_sftp_server_command(const std::filesystem::path& folder) {
  const auto path = folder / "folder_sftp_server.py";
  std::ofstream(path) << kSftpScriptWire << kFolderSftpServerScript;
  std::filesystem::permissions(folder, std::filesystem::perms::all);
  return "/usr/bin/python3 " + path.string();
}

}  // namespace korvelt::testing_support
