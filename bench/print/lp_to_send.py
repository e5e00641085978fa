#!/usr/bin/python3
# As the printing user: N jobs one after another; for each, the time from just before `lp` until
# the send tool has been started with the document (its log line appears), polled every 2 ms.
import os, statistics, subprocess, sys, time

count, document, log = int(sys.argv[1]), sys.argv[2], sys.argv[3]
times = []
for i in range(count):
    lines = open(log).read().count("\n") if os.path.exists(log) else 0
    start = time.monotonic()
    subprocess.run(["lp", "-d", "An_Orvik_senden", "-t", "bench %d" % i, document], check=True,
                   stdout=subprocess.DEVNULL)
    deadline = start + 30
    while time.monotonic() < deadline:
        if os.path.exists(log) and open(log).read().count("\n") > lines:
            break
        time.sleep(0.002)
    else:
        sys.exit("job %d did not reach the send tool" % i)
    times.append((time.monotonic() - start) * 1000)
    time.sleep(0.05)
print("%-10s %3d jobs  min %4.0f  median %4.0f  max %4.0f ms" % (
    os.path.basename(document), count, min(times), statistics.median(times), max(times)))
