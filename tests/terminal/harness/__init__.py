"""The one harness for the runs of the built programs: a tmux pane with a
shell in it (pane), the pane read as cells and the golden screens (screen),
what a run sets up on the disk (fixtures), the programs a run starts and its
waits (procs), and the runner of scenarios in parallel (runner). The Unix
terminal runs (kvterm.py and scenarios/), the wine runs
(platform/windows/wine_*.py), the desktop and monitoring runs and the
bench's terminal rows (bench/terminal.py) all drive through it.
"""
