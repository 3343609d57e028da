"""Instructions per step and per link of free hinge chains of 100 to 10,000 links.

A chain without rows solves its free motion by the articulated-body recursion and
leaves its dense mass block unwritten, so its step should cost the same per link
at every length. The clock cannot show that on a shared machine (and at 10,000
links the caches take part), so this counts instructions: for each chain two
callgrind runs of `dynamics-peer-bench --steps_only=velorin:<chain>:<steps>`,
whose difference over the difference of their steps is the cost of one step
(loading and the first steps, which size the tables, cancel out).

    /usr/bin/python3 bench/long_chain_instructions.py build-cg/bench/dynamics-peer-bench

The tree must be configured with -DVELORIN_NATIVE=OFF (valgrind does not know
every instruction -march=native may emit). The peer is not beside these: its
XML reader refuses elements nested more than 100 deep (`--long_chains` of the
same bench times it at 10 links). Prints one line per chain and
    CASE long_chain_instructions per_link_10000_over_100=<r> flat=<yes|no>
where flat means within 2x.
"""

import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

from script_help import answer_help

answer_help(__doc__, "<dynamics-peer-bench built with -DVELORIN_NATIVE=OFF>")

# (chain, fewer steps, more steps): the longer the chain, the fewer steps callgrind needs.
CHAINS = [("chain100", 100, 300, 100), ("chain1000", 1000, 10, 30), ("chain10000", 10000, 2, 6)]
TOTALS = re.compile(r"^(?:summary|totals):\s+(\d+)", re.MULTILINE)
FLAT_WITHIN = 2.0


def instructions(bench, chain, steps, directory):
    out = os.path.join(directory, f"{chain}_{steps}.out")
    subprocess.run(
        ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", bench, f"--steps_only=velorin:{chain}:{steps}"],
        capture_output=True,
        check=True,
    )
    with open(out, encoding="utf-8") as f:
        match = TOTALS.search(f.read())
    if match is None:
        sys.exit(f"no instruction total in {out}")
    return int(match.group(1))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: long_chain_instructions.py <dynamics-peer-bench built with -DVELORIN_NATIVE=OFF>")
    bench = sys.argv[1]
    with tempfile.TemporaryDirectory() as directory, concurrent.futures.ThreadPoolExecutor(4) as pool:
        runs = {
            (chain, steps): pool.submit(instructions, bench, chain, steps, directory)
            for chain, _, fewer, more in CHAINS
            for steps in (fewer, more)
        }
        per_link = {}
        for chain, links, fewer, more in CHAINS:
            per_step = (runs[chain, more].result() - runs[chain, fewer].result()) / (more - fewer)
            per_link[chain] = per_step / links
            print(f"CASE {chain} instructions_per_step={per_step:,.0f} instructions_per_link={per_link[chain]:,.0f}")
    ratio = per_link["chain10000"] / per_link["chain100"]
    flat = "yes" if ratio <= FLAT_WITHIN else "no"
    print(f"CASE long_chain_instructions per_link_10000_over_100={ratio:.3f} flat={flat}")


if __name__ == "__main__":
    main()
