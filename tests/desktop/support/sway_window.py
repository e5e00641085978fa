"""Prints "OUTPUT FULLSCREEN X Y WIDTH HEIGHT" for the first window whose title matches the
regular expression in argv[1], from sway's tree read on standard input (swaymsg -t get_tree);
exits 1 when sway shows no such window."""
import json
import re
import sys


def windows(node, output=None):
    if node.get("type") == "output":
        output = node["name"]
    if node.get("pid") and node.get("name") is not None:
        yield output, node
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        yield from windows(child, output)


tree = json.load(sys.stdin)
for output, node in windows(tree):
    if re.search(sys.argv[1], node["name"]):
        rect = node["rect"]
        print(output, node.get("fullscreen_mode", 0), rect["x"], rect["y"], rect["width"], rect["height"])
        sys.exit(0)
sys.exit(1)
