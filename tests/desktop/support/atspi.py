"""Reads and drives the application's accessible objects over the real AT-SPI bus, as a screen
reader does. Usage:
  atspi.py find ROLE NAME         prints "name|description|action,action" of the first showing match
  atspi.py act NAME ACTION        performs the named action of the object called NAME
Exits 1 when no such object is found."""
import sys

import pyatspi


def showing(obj):
    try:
        return obj.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def walk(obj, depth=0):
    if obj is None or depth > 40:
        return
    yield obj
    try:
        count = obj.childCount
    except Exception:
        return
    for index in range(count):
        try:
            child = obj.getChildAtIndex(index)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def objects():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None:
            yield from walk(app)


def actions_of(obj):
    try:
        action = obj.queryAction()
    except NotImplementedError:
        return action_names(None)
    return action_names(action)


def action_names(action):
    if action is None:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def find(role, name):
    for obj in objects():
        try:
            if obj.getRoleName() == role and obj.name == name and showing(obj):
                return obj
        except Exception:
            continue
    return None


def main():
    command = sys.argv[1]
    if command == "find":
        obj = find(sys.argv[2], sys.argv[3])
        if obj is None:
            sys.exit(1)
        print("%s|%s|%s" % (obj.name, obj.description, ",".join(actions_of(obj))))
    elif command == "act":
        for obj in objects():
            try:
                if obj.name != sys.argv[2]:
                    continue
                action = obj.queryAction()
            except Exception:
                continue
            names = action_names(action)
            if sys.argv[3] in names:
                sys.exit(0 if action.doAction(names.index(sys.argv[3])) else 1)
        sys.exit(1)
    elif command == "dump":
        for obj in objects():
            try:
                print(obj.getRoleName(), repr(obj.name), repr(obj.description), actions_of(obj), showing(obj))
            except Exception as error:
                print("?", error)


main()
