"""Converters that misbehave on purpose, for the batch tests. They live in a module of their own so
that Dask worker processes can import them by name.

The file's name decides what happens: a name containing "crash" raises, "hang" blocks for a
minute, "die" ends the whole process (a segfault, as far as the caller can tell), and "die-once"
ends it only on the first attempt, leaving a marker beside the input. Every other file converts
normally.
"""
import os
import time

import quillstone.batch


def faulty_convert(path, format, caveman, assets, figure_dpi):
    name = os.path.basename(path)
    if "crash" in name:
        raise RuntimeError("injected crash")
    if "hang" in name:
        time.sleep(60)
    if "die-once" in name:
        marker = path + ".died"
        if not os.path.exists(marker):
            open(marker, "w").close()
            os._exit(3)
    elif "die" in name:
        os._exit(3)
    return quillstone.batch.native_convert(path, format, caveman, assets, figure_dpi)
