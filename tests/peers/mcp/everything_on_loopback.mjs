// Starts the reference "everything" MCP server in its streamable HTTP mode, listening on
// 127.0.0.1 alone at a port the system picks, and prints "listening <port>" on its own
// line once it accepts connections. Its own messages go to standard output too.
import http from 'node:http';

const listen = http.Server.prototype.listen;
http.Server.prototype.listen = function listenOnLoopback(...args) {
  const done = args.find((arg) => typeof arg === 'function');
  this.once('listening', () => process.stdout.write(`listening ${this.address().port}\n`));
  return listen.call(this, 0, '127.0.0.1', done);
};

process.argv.splice(2, process.argv.length, 'streamableHttp');
await import('@modelcontextprotocol/server-everything/dist/index.js');
