#!/usr/bin/python3
"""The crowd of the web station's load benchmark (bench/web/crowd.sh).

Opens IDLE kept connections (each answered once, then left open, as a
browser keeps them) and SLOW connections that send their headers a byte
every 2 s (opened again when the server closes one at its header deadline),
spread over loopback addresses 127.0.1.x as many machines would be; and
meanwhile a new client every 100 ms, on a connection of its own from
127.0.2.1, asks for a list page. Runs SECONDS and prints one line of JSON:
the new clients' latencies (p50, p99, max, in ms), how many failed, and how
many idle and slow connections were open at the end; the same latencies of
the new clients that came between FROM and TO seconds after the start (the
window crowd.sh runs wrk in, once the crowd is in: "in_window"); and the
five slowest, each with when it came (seconds after the start).

The new clients are timed from a process of their own, as another machine's
browser would be: timed from the crowd's event loop, a probe also waited
whenever that loop was busy opening the slow connections again (all 1,000
at once, each time the server's header deadline closes them), and that wait
is the client's, not the server's.

    crowd.py PORT SECONDS IDLE SLOW [PATH [FROM TO]]
"""
import asyncio
import json
import multiprocessing
import sys
import time

PORT, SECONDS, IDLE, SLOW = (int(a) for a in sys.argv[1:5])
PATH = sys.argv[5] if len(sys.argv) > 5 else "/log/status?from=O"
WINDOW = (float(sys.argv[6]), float(sys.argv[7])) if len(sys.argv) > 7 else (0, SECONDS)
PER_ADDRESS = 200


def address(i, block):
    return f"127.0.{block}.{1 + i // PER_ADDRESS}"


async def answer(reader):
    head = await reader.readuntil(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":")[1])
    await reader.readexactly(length)
    return int(head[9:12])


async def idle(i, open_now, stop):
    try:
        reader, writer = await asyncio.open_connection("127.0.0.1", PORT, local_addr=(address(i, 1), 0))
        writer.write(f"GET /api/v1/priorities HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\n\r\n".encode())
        await answer(reader)
    except Exception:
        return
    open_now["idle"] += 1
    await stop.wait()
    writer.close()


async def slow(i, open_now, stop):
    while not stop.is_set():
        try:
            reader, writer = await asyncio.open_connection("127.0.0.1", PORT, local_addr=(address(i, 3), 0))
            open_now["slow"] += 1
            try:
                writer.write(f"GET /log HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\nX-Slow: ".encode())
                while not stop.is_set() and not reader.at_eof():
                    writer.write(b"x")
                    await writer.drain()  # raises once the server has closed it
                    try:
                        await asyncio.wait_for(stop.wait(), 2)
                    except asyncio.TimeoutError:
                        pass
                    if reader._buffer or reader.at_eof():  # the server answered or closed
                        break
            finally:
                open_now["slow"] -= 1
                writer.close()
        except Exception:
            await asyncio.sleep(0.5)


async def probe(latencies, failures, began):
    start = time.monotonic()
    try:
        reader, writer = await asyncio.open_connection("127.0.0.1", PORT, local_addr=("127.0.2.1", 0))
        writer.write(f"GET {PATH} HTTP/1.1\r\nHost: 127.0.0.1:{PORT}\r\nConnection: close\r\n\r\n".encode())
        status = await asyncio.wait_for(answer(reader), 30)
        writer.close()
        if status != 200:
            failures.append(status)
            return
        latencies.append(((time.monotonic() - start) * 1000, start - began))
    except Exception as e:
        failures.append(type(e).__name__)


async def probes(began, end):
    latencies, failures, running = [], [], []
    while time.monotonic() < end:
        running.append(asyncio.create_task(probe(latencies, failures, began)))
        await asyncio.sleep(0.1)
    await asyncio.gather(*running)
    return latencies, failures


def prober(began, end, out):
    out.send(asyncio.run(probes(began, end)))


async def main(end, results):
    stop = asyncio.Event()
    open_now = {"idle": 0, "slow": 0}
    tasks = []
    for i in range(IDLE):
        tasks.append(asyncio.create_task(idle(i, open_now, stop)))
        if i % 500 == 499:
            await asyncio.sleep(0.05)
    for i in range(SLOW):
        tasks.append(asyncio.create_task(slow(i, open_now, stop)))
    while time.monotonic() < end:
        await asyncio.sleep(0.1)
    latencies, failures = await asyncio.get_running_loop().run_in_executor(None, results.recv)
    result = {"idle_open": open_now["idle"], "slow_open": open_now["slow"]}
    stop.set()
    await asyncio.gather(*tasks, return_exceptions=True)
    def figures(ms):
        ms = sorted(ms)

        def pct(q):
            return round(ms[min(len(ms) - 1, int(len(ms) * q))], 1) if ms else None

        return {"new_clients": len(ms), "p50_ms": pct(0.5), "p99_ms": pct(0.99),
                "max_ms": round(ms[-1], 1) if ms else None}

    result.update(figures([ms for ms, _ in latencies]))
    result.update({"failed": len(failures), "failures": failures[:5]})
    result["in_window"] = dict(figures([ms for ms, at in latencies if WINDOW[0] <= at < WINDOW[1]]),
                               from_s=WINDOW[0], to_s=WINDOW[1])
    result["slowest"] = [[round(ms, 1), round(at, 1)] for ms, at in sorted(latencies, reverse=True)[:5]]
    print(json.dumps(result))


# The new clients' process starts before the crowd's loop does.
BEGAN = time.monotonic()
END = BEGAN + SECONDS
RESULTS, SENT = multiprocessing.Pipe(duplex=False)
NEW_CLIENTS = multiprocessing.get_context("fork").Process(target=prober, args=(BEGAN, END, SENT))
NEW_CLIENTS.start()
asyncio.run(main(END, RESULTS))
NEW_CLIENTS.join()
