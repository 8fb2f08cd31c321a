// An HTTP server of a flow on 127.0.0.1 (a model provider, say): the flow's class answers, this
// listens on a free port and closes.
import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import type { LoopbackServer } from './flow_fixture';

export abstract class LoopbackHttpServer implements LoopbackServer {
  port = 0;
  private readonly server = createServer((request, response) => void this.answer(request, response));

  async start(): Promise<void> {
    await new Promise<void>((resolve) => this.server.listen(0, '127.0.0.1', resolve));
    const address = this.server.address();
    this.port = typeof address === 'object' && address ? address.port : 0;
  }

  stop(): void {
    this.server.close();
  }

  get base(): string {
    return `http://127.0.0.1:${this.port}`;
  }

  protected abstract answer(request: IncomingMessage, response: ServerResponse): void | Promise<void>;
}
