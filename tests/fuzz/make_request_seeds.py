#!/usr/bin/env python3
"""Writes the seed corpus of the request fuzz target into corpus/requests (run once; the output,
minimised together with what the fuzzer found, is committed). An input is a request target (a
query, or a whole target starting with "/"), then after a line feed a multipart body with the
boundary "kfz". The target's repository has users ann ("pw", uid 1) and bob ("pw2", uid 2),
patch 1 and block 1 "fz.Gain" of ann's, and a comment on each."""
import base64
import os

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus", "requests")
os.makedirs(out, exist_ok=True)


def b64(text):
    return base64.b64encode(text).decode("ascii").encode("ascii")


def body(parts):
    data = b""
    for name, value in parts:
        data += b"--kfz\r\nContent-Disposition: form-data; name=\"%s\"\r\n\r\n%s\r\n" % (name, value)
    return data + b"--kfz--\r\n"


ANN = b"uid=1&pass=" + b64(b"pw")
BLOCK = (b"<block name=\"fz.Other\">\n<category>Mix</category>\n"
         b"<function name=\"f_x\">return;</function>\n</block>\n")
seeds = {
    "root": b"/",
    "version": b"action=version",
    "login": b"action=get_uid&name=" + b64(b"ann") + b"&pass=" + b64(b"pw"),
    "login-wrong": b"action=get_uid&name=" + b64(b"bob") + b"&pass=" + b64(b"nope"),
    "list-patches": b"action=list_patches",
    "list-user-blocks": b"action=list_user_blocks&uid=1",
    "list-comments": b"action=list_block_comments&id=1",
    "get-patch": b"action=get_patch&id=1",
    "get-block": b"action=get_block&name=fz.Gain&hash=abc",
    "escapes": b"action=get_block&name=fz%2EGain&hash=%61bc&%zz=%4&&=x&y",
    "upload-patch": b"action=upload_patch&" + ANN + b"\n" + body(
        [(b"name", b"P<&>\"]]>"), (b"filename", b"p.ktl"), (b"description", b"d\x01\x7f"),
         (b"file", b64(b"patch bytes"))]),
    "upload-block": b"action=upload_block&" + ANN + b"\n" + body(
        [(b"name", b"fz.Other"), (b"title", b"T"), (b"description", b"d"), (b"hash", b"h"),
         (b"filename", b"o.xml"), (b"file", b64(BLOCK))]),
    "update-patch": b"action=update_patch&id=1&" + ANN + b"\n" + body(
        [(b"name", b"N"), (b"description", b"D"), (b"filename", b"n.ktl"),
         (b"file", b64(b"new"))]),
    "update-block": b"action=update_block&id=1&" + ANN + b"\n" + body(
        [(b"title", b"T2"), (b"description", b"D2")]),
    "delete-patch": b"action=delete_patch&id=1&" + ANN + b"\n",
    "delete-block-other": b"action=delete_block&id=1&uid=2&pass=" + b64(b"pw2") + b"\n",
    "comment": b"action=upload_patch_comment&id=1&" + ANN + b"\n" + body(
        [(b"comment", b"hi\r\n--kfz in text")]),
    "comment-block": b"action=upload_block_comment&id=1&uid=2&pass=" + b64(b"pw2") + b"\n" +
    body([(b"comment", b"\xf0\x9f\x8e\xb5")]),
    "unknown-with-body": b"action=nothing\n" + body([(b"comment", b"x")]),
    "part-headers": b"action=upload_patch_comment&id=1&" + ANN + b"\n" +
    b"--kfz\r\nContent-Disposition: form-data; name=\"comment\"; filename=\"a.txt\"\r\n"
    b"Content-Type: text/plain\r\nContent-Transfer-Encoding: binary\r\n\r\nabc\r\n--kfz--\r\n",
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
