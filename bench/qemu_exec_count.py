"""Counts the guest instructions that a qemu-user run executed inside the
functions whose (mangled) names match a pattern, from the run's log of
`-d in_asm,exec,nochain` on standard input.

usage: qemu-aarch64 -d in_asm,exec,nochain PROGRAM ... 2>&1 >/dev/null |
       python3 qemu_exec_count.py PATTERN

in_asm logs each translated block once, one line per guest instruction;
exec logs each execution of a block with its start address and the name of
the function it starts in; nochain sends every block's execution through
the loop that logs it (chained blocks would jump from one to the next
unseen).  The count is the sum, over executions, of the instructions of
the block executed, as last translated at that address.  Lines that are
not part of the log (the program's own messages) go to standard error.
"""

import re
import sys

pattern = re.compile(sys.argv[1])
block_sizes = {}
block_start = None
starting_block = False
count = 0
for line in sys.stdin:
    if line.startswith("Trace "):
        # Trace CPU: HOST_ADDRESS [CS_BASE/PC/FLAGS/CFLAGS] FUNCTION
        fields, _, function = line.partition("[")[2].partition("]")
        if pattern.search(function.strip()):
            count += block_sizes[int(fields.split("/")[1], 16)]
    elif line.startswith("IN:"):
        starting_block = True
    elif line.startswith("0x"):
        if starting_block:
            block_start = int(line.partition(":")[0], 16)
            block_sizes[block_start] = 0
            starting_block = False
        block_sizes[block_start] += 1
    elif line.strip() and not line.startswith("----"):
        sys.stderr.write(line)
print(count)
