#!/usr/bin/python3
"""Looks at the test's Secret Service from outside, through python3-secretstorage.

  keyring_look.py wait             waits (10 s at most) for a default collection that is unlocked
  keyring_look.py items            prints every item of every collection as one JSON list
  keyring_look.py put LABEL SCHEMA NAME=VALUE...   adds an item with the secret read from stdin
  keyring_look.py lock             locks the default collection
"""
import json
import sys
import time

import secretstorage


def wait():
    deadline = time.monotonic() + 10
    while True:
        try:
            connection = secretstorage.dbus_init()
            collection = secretstorage.get_default_collection(connection)
            if not collection.is_locked():
                return 0
        except Exception:  # the daemon is not there yet
            pass
        if time.monotonic() > deadline:
            print("the Secret Service did not come up", file=sys.stderr)
            return 1
        time.sleep(0.05)


def items():
    connection = secretstorage.dbus_init()
    found = []
    for collection in secretstorage.get_all_collections(connection):
        for item in collection.get_all_items():
            entry = {"label": item.get_label(), "attributes": item.get_attributes(), "locked": item.is_locked()}
            if not item.is_locked():
                entry["secret"] = item.get_secret().decode("utf-8")
            found.append(entry)
    print(json.dumps(found))
    return 0


def put(label, schema, pairs):
    secret = sys.stdin.read()
    connection = secretstorage.dbus_init()
    attributes = dict(pair.split("=", 1) for pair in pairs)
    attributes["xdg:schema"] = schema
    secretstorage.get_default_collection(connection).create_item(label, attributes, secret.encode("utf-8"))
    return 0


def lock():
    connection = secretstorage.dbus_init()
    collection = secretstorage.get_default_collection(connection)
    collection.lock()
    return 0 if collection.is_locked() else 1


def main(argv):
    if argv[1:2] == ["wait"]:
        return wait()
    if argv[1:2] == ["items"]:
        return items()
    if argv[1:2] == ["put"] and len(argv) >= 4:
        return put(argv[2], argv[3], argv[4:])
    if argv[1:2] == ["lock"]:
        return lock()
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
