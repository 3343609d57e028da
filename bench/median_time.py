"""The timer the Python benchmarks share: one warm-up call, then the median
of the timed calls in microseconds."""

import statistics
import time


def median_us(call, calls):
    call()  # warm-up
    times = []
    for _ in range(calls):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return 1e6 * statistics.median(times)
