// The machine beside every figure: a figure taken on a loaded machine is not the machine's
// figure, so each printed figure carries the load average and the processor it ran on.
import { readFileSync } from 'node:fs';

const PROCESSOR = /^model name\s*:\s*(.*)$/m.exec(readFileSync('/proc/cpuinfo', 'utf8'))?.[1] ?? 'unknown processor';

// "[load 1.02 0.98 0.91, <processor>]", read when called.
export function machineNow(): string {
  const load = readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
  return `[load ${load}, ${PROCESSOR}]`;
}
