#!/usr/bin/env python3
# Times two commands in alternating pairs, so that a shared machine's load
# falls on both alike, and prints the medians and their ratio.
#   bench/interleave.py RUNS -- COMMAND_A... -- COMMAND_B...
#   bench/interleave.py RUNS --remove PATH -- COMMAND_A... -- COMMAND_B...
# Each command is a path and its arguments (use /bin/sh -c '...' for a
# pipe); standard output and standard error go to /dev/null. --remove
# deletes PATH before every run, untimed (a database made afresh each run).
import os, sys, time, statistics
runs=int(sys.argv[1]); rest=sys.argv[2:]
remove=None
if rest[0]=='--remove': remove=rest[1]; rest=rest[2:]
i=rest.index('--',1); a=rest[1:i]; b=rest[i+1:]
devnull=os.open('/dev/null', os.O_WRONLY)
def once(cmd):
    if remove is not None and os.path.exists(remove): os.remove(remove)
    t=time.perf_counter()
    pid=os.posix_spawn(cmd[0], cmd, os.environ, file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)])
    os.waitpid(pid,0)
    return time.perf_counter()-t
for _ in range(20): once(a); once(b)
ta=[];tb=[]
# Which command runs first changes every pair (A B, B A, ...): the first of
# a pair was measured 1 to 1.5 % faster than the second, the same command
# on both sides.
for i in range(runs):
    if i % 2 == 0:
        ta.append(once(a)); tb.append(once(b))
    else:
        tb.append(once(b)); ta.append(once(a))
ma=statistics.median(ta); mb=statistics.median(tb)
print(f"A median {ma*1e3:.3f} ms, B median {mb*1e3:.3f} ms, ratio {ma/mb:.3f} ({runs} interleaved pairs)")
