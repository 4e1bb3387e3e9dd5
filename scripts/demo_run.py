"""Runs a media file under Wine (inside `wineenv.py exec`) and prints its exit code,
output and diagnostic log."""

import sys

import launcher_harness as harness

result = harness.run(sys.argv[1], sys.argv[2:], timeout=120)
print(f"exit code: {result.exit_code}")
if result.out:
    print(f"standard output:\n{result.out}")
if result.err:
    print(f"standard error:\n{result.err}")
print(f"diagnostic log ({result.log_path}):\n{result.log}")
print(f"left in TMP: {result.tmp_entries}")
