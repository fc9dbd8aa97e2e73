# asyncreader/: append one line per file with `>>` (other work edits this list too).
