// The destructive half of the core's command risk table, so that a command the user edited on a plan card is
// judged before it runs. The core judges it again when it runs; keep both tables alike.

const DESTRUCTIVE: readonly RegExp[] = [
  /\brm\s+-(?:r|f|fr|rf)\b/i,
  /\brm\s+--recursive\b/i,
  /\bdd\s+if=.*\s+of=\/dev\/(?:sd|nvme|hd|vd|mmcblk)/i,
  /\bmkfs(?:\.[a-z0-9]+)?\b/i,
  /\bshutdown\b/i,
  /\breboot\b/i,
  /\bhalt\b/i,
  /\bpoweroff\b/i,
  /\binit\s+[06]\b/i,
  /\bsystemctl\s+(?:poweroff|reboot|halt)/i,
  /\bdr?\s+:\s*\(.{0,32}\)\s*\{/i,
  /:\(\)\s*\{.*:\|:.*\};:/i,
  /\bchmod\s+-R\s+0?0?0?7?7?7\s+\//i,
  /\bchown\s+-R\s+\S+\s+\/(?:\s|$)/i,
  /\bdrop\s+(?:database|schema|table)\b/i,
  /\btruncate\s+table\b/i,
  /\bDELETE\s+FROM\b/i,
  /\bUPDATE\s+\S+\s+SET\b/i,
  /\bgit\s+push\s+.*--force\b/i,
  /\bcurl\s+.*\|\s*(?:sudo\s+)?(?:ba)?sh\b/i,
  /\bwget\s+.*\|\s*(?:sudo\s+)?(?:ba)?sh\b/i,
  /\bkill\s+-9\s+-1\b/i,
  /\bpkill\s+-9\b/i,
  /\biptables\s+-F\b/i,
  /\bufw\s+(?:reset|disable)\b/i,
  /\bkubectl\s+delete\b/i,
  /\bkubectl\s+drain\b/i,
  /\bdocker\s+system\s+prune\s+-a\b/i,
  /\bdocker\s+rm\s+-f\s+\$\(/i,
  /\b>+\s*\/dev\/(?:sd|nvme|hd|vd|mmcblk)/i,
  /\b(?:format|diskpart)\b/i,
  /\bnc\s+-e\b/i,
  /\b(?:masscan|nmap)\s+.*\s+-p-/i,
  /\beval\s+\$\(/i,
  /\|\s*(?:sudo\s+)?(?:tee|cat)\s+.*\/etc\/(?:passwd|shadow|sudoers)\b/i,
  /\b(?:tee|cat)\s+.*>\s*\/etc\/(?:passwd|shadow|sudoers)\b/i,
];

/** "destructive" for a command the core would refuse to auto-run, else "execute". */
export function commandRisk(command: string): 'destructive' | 'execute' {
  return DESTRUCTIVE.some((pattern) => pattern.test(command)) ? 'destructive' : 'execute';
}
