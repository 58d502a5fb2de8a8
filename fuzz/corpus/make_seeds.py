#!/usr/bin/env python3
"""Writes the seeds of the stream and tree readers' fuzz targets that a
hand-written seed cannot be: deep nesting and large counts, each just past
the readers' limits (1000 levels, counts checked against the bytes left).
Run from anywhere; it rewrites the files it names and leaves the others.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    os.makedirs(os.path.join(HERE, target), exist_ok=True)
    with open(os.path.join(HERE, target, name), "wb") as f:
        f.write(data)


def i32(v):
    return struct.pack("<i", v)


def nested_variants(levels, claim_most):
    """Arrays of variants, each the first element of the one before; with
    claim_most every level claims as many elements as the bytes left hold."""
    out = b""
    for i in range(levels):
        left = (levels - i - 1) * 12 + 4
        high = left // 4 - 1 if claim_most else 0
        out += i32(0x200C) + i32(0) + i32(high)
    return out + i32(0)


# obj_stream: byte 0 the options, bytes 1-8 the operations (2 reads a
# variant, 3 and 4 an object), then the stream.
VARIANTS = b"\x00" + b"\x02" * 8
OBJECTS = b"\x00" + b"\x03" * 8
put("obj_stream", "deep_variants", VARIANTS + nested_variants(3000, False))
put("obj_stream", "claiming_variants", VARIANTS + nested_variants(2000, True))
put("obj_stream", "flat_variant_array",
    VARIANTS + i32(0x200C) + i32(0) + i32(8191) + i32(0) * 8192)
put("obj_stream", "typed_arrays",
    VARIANTS + i32(0x2003) + i32(0) + i32(1) + i32(7) + i32(-1)
    + i32(0x2100) + i32(0) + i32(0) + i32(2) + b"ab"
    + i32(0x2005) + i32(0) + i32(0) + bytes(10))
node = b"\x05TNode" + i32(1) + i32(7) + i32(0)
put("obj_stream", "deep_objects", OBJECTS + node * 2000 + b"\x00")
put("obj_stream", "deep_objects_listed", b"\x01" + b"\x03" * 8
    + (i32(-1) + node) * 2000 + i32(0x7FFFFFFF))

# Tagged values of the persistent trees: 02 n is a small integer, 04 n a
# 32-bit one, 06 len text a short string.
EMPTY_NAME = b"\x06\x00"
# param_tree: a parameter list is class id 1, its name, its direction byte
# and its member list (count, then the members).
LIST_HEAD = b"\x02\x01" + EMPTY_NAME + b"\x00"
put("param_tree", "deep_lists", LIST_HEAD + b"\x02\x01" + (LIST_HEAD + b"\x02\x01") * 1500
    + LIST_HEAD + b"\x02\x00")
put("param_tree", "wide_list", LIST_HEAD + b"\x04" + i32(30000)
    + (LIST_HEAD + b"\x02\x00") * 30000)
put("param_tree", "lying_count", LIST_HEAD + b"\x04" + i32(0x7FFFFFFF)
    + (LIST_HEAD + b"\x02\x00") * 3)
# param_variant: byte 0 chooses the variant's form (0: bytes as stored).
put("param_variant", "deep_lists", b"\x00" + LIST_HEAD + b"\x02\x01"
    + (LIST_HEAD + b"\x02\x01") * 1500 + LIST_HEAD + b"\x02\x00")
put("param_variant", "wide_list", b"\x00" + LIST_HEAD + b"\x04" + i32(20000)
    + (LIST_HEAD + b"\x02\x00") * 20000)
put("param_variant", "small_list", b"\x00" + LIST_HEAD + b"\x02\x01"
    + b"\x02\x04\x06\x01N\x00\x04" + i32(42))

# persist_tree: node = class 1 (name, members), leaf = class 2 (integer).
NODE = b"\x02\x01" + EMPTY_NAME
put("persist_tree", "deep_nodes", NODE + b"\x02\x01" + (NODE + b"\x02\x01") * 1500
    + NODE + b"\x02\x00")
put("persist_tree", "wide_node", NODE + b"\x04" + i32(50000) + b"\x02\x02\x02\x07" * 50000)
put("persist_tree", "lying_count", NODE + b"\x04" + i32(0x7FFFFFFF) + b"\x02\x02\x02\x07" * 3)

# dcom_reply: the 4-byte unused field, the status (1: an error record of a
# count and that many long strings), then the record.
put("dcom_reply", "huge_error_count", i32(1) + i32(1) + i32(0x7FFFFFFF) + i32(1) + b"A")
put("dcom_reply", "many_error_texts", i32(1) + i32(1) + i32(60000) + i32(0) * 60000)
