// What the benchmarks read from /proc: processes, their trees, CPU time and
// memory.
import { readdirSync, readFileSync, readlinkSync } from 'node:fs';

// A process's name, state, parent and CPU seconds (user + system) so far, or
// null once it is gone.
export function procStat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const close = text.lastIndexOf(')');
    const fields = text.slice(close + 2).split(' ');
    // utime + stime, in clock ticks of 1/100 s
    const cpu = (Number(fields[11]) + Number(fields[12])) / 100;
    return { pid, name: text.slice(text.indexOf('(') + 1, close), state: fields[0], ppid: Number(fields[1]), cpu };
  } catch {
    return null;
  }
}

export function allProcesses() {
  return readdirSync('/proc').filter((n) => /^\d+$/.test(n)).map(Number).map(procStat).filter(Boolean);
}

// Every process below `pid` (not `pid` itself).
export function descendants(pid) {
  const all = allProcesses();
  const found = [];
  let frontier = [pid];
  while (frontier.length) {
    const next = all.filter((p) => frontier.includes(p.ppid));
    found.push(...next);
    frontier = next.map((p) => p.pid);
  }
  return found;
}

// `pid` and every process below it.
export const processTree = (pid) => [procStat(pid), ...descendants(pid)].filter(Boolean);

// CPU seconds of a process tree, leaving out the processes `skip` names.
export const treeCpu = (pid, skip = () => false) =>
  processTree(pid).filter((p) => !skip(p)).reduce((sum, p) => sum + p.cpu, 0);

// Resident and peak resident set, and proportional set, in KiB; null once gone.
export function memory(pid) {
  try {
    const status = readFileSync(`/proc/${pid}/status`, 'utf8');
    const field = (key) => Number(new RegExp(`^${key}:\\s+(\\d+)`, 'm').exec(status)?.[1] ?? NaN);
    let pss = NaN;
    try {
      pss = Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))?.[1] ?? NaN);
    } catch {
      // not readable
    }
    return { rss: field('VmRSS'), hwm: field('VmHWM'), pss };
  } catch {
    return null;
  }
}

// A launcher copy's process, found by its executable (each run installs its
// own copy).
export function pidOfExecutable(binary) {
  for (const p of allProcesses()) {
    try {
      if (readlinkSync(`/proc/${p.pid}/exe`) === binary) return p.pid;
    } catch {
      // gone or not ours to read
    }
  }
  return null;
}
