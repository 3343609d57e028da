"""Writes the typing stubs of the built `velorin` module beside it:
<dir>/velorin/__init__.pyi, one .pyi per submodule and the py.typed marker.

Every stub comes from the module's own records: the text signature that heads
each docstring, the docstrings themselves, and the "<type>: ..." lead of each
property text (the same texts that help() shows).

    /usr/bin/python3 generate_stubs.py <folder holding the velorin extension>
"""

import ast
import inspect
import pathlib
import re
import sys

# A docstring's leading text signature, when the interpreter did not take it.
SIGNATURE_LINE = re.compile(r"^\w+(\(.*?\))\n--\n\n?", re.S)

HEADER = '''# Generated from the velorin extension module when it is built; do not edit.
from typing import Any, ClassVar, Optional, Sequence

import numpy
import numpy.typing
import pathlib
'''

# Type texts of the docstrings that name NumPy arrays.
ARRAY = "numpy.typing.NDArray[numpy.float32]"
# Properties whose values are file-system paths although their text says str.
PATH_PROPERTIES = {("GaussianCloudSource", "path")}


DOC_TYPE_NAMES = {"Widgets": "RenderWidgets"}


def type_of(text, owner=None, name=None):
    if (owner, name) in PATH_PROPERTIES:
        return "pathlib.Path"
    text = text.replace("numpy.ndarray", ARRAY).replace("NDArray[float]", ARRAY)
    text = text.replace("array-like", "numpy.typing.ArrayLike")
    if text == "Real":
        text = "float"
    # Docstring words that name a class by another name.
    text = DOC_TYPE_NAMES.get(text, text)
    try:
        tree = ast.parse(text, mode="eval")
    except SyntaxError:
        return "Any"
    # A type joins its parts with "|" only; any other operator is prose that happens to parse.
    if any(isinstance(node, ast.BinOp) and not isinstance(node.op, ast.BitOr) for node in ast.walk(tree)):
        return "Any"
    return text


def property_type(doc, owner, name):
    lead = (doc or "").split("\n")[0]
    if ":" not in lead:
        return "Any"
    return type_of(lead.split(":")[0].strip(), owner, name)


def docstring(obj):
    text = SIGNATURE_LINE.sub("", inspect.getdoc(obj) or "")
    return text.replace("\\", "\\\\").replace('"', '\\"')


# The protocol methods take what the interpreter gives them.
PROTOCOL = {"__repr__": "(self)", "__str__": "(self)", "__int__": "(self)", "__len__": "(self)",
            "__eq__": "(self, other)", "__ne__": "(self, other)", "__getitem__": "(self, index)"}


def parameters(obj, method):
    if getattr(obj, "__name__", None) in PROTOCOL:
        return PROTOCOL[obj.__name__]
    signature = getattr(obj, "__text_signature__", None)
    if signature is None:
        found = SIGNATURE_LINE.match(getattr(obj, "__doc__", None) or "")
        signature = found.group(1) if found else None
    if signature is None:
        return "(self, *args, **kwargs)" if method else "(*args, **kwargs)"
    signature = signature.replace("$self", "self").replace("$type", "cls")
    if method and not signature.startswith("(self"):
        signature = "(self" + (", " if signature != "()" else "") + signature[1:]
    return signature


ARGUMENT = re.compile(r"^\s+(\w+) \(([^)]*)\):", re.M)
RETURNS = re.compile(r"^Returns:\n\s+([^:\n]+):", re.M)


def annotated(signature, doc):
    """The signature with the types that the docstring's Args and Returns give."""
    types = {}
    for name, text in ARGUMENT.findall(doc):
        optional = text.endswith(", optional")
        kind = type_of(text.removesuffix(", optional").strip())
        if kind != "Any":
            types[name] = f"Optional[{kind}]" if optional else kind
    tree = ast.parse(f"def f{signature}: ...").body[0]
    for argument in tree.args.posonlyargs + tree.args.args + tree.args.kwonlyargs:
        if argument.arg in types:
            argument.annotation = ast.parse(types[argument.arg], mode="eval").body
    found = RETURNS.search(doc)
    returns = type_of(found.group(1).strip()) if found else None
    return "(" + ast.unparse(tree.args) + ")", returns


def function_stub(name, obj, indent="", method=False, static=False, returns="Any"):
    lines = []
    if static:
        lines.append(f"{indent}@staticmethod")
    signature, documented = annotated(parameters(obj, method and not static), inspect.getdoc(obj) or "")
    if documented and documented != "Any":
        returns = documented
    lines.append(f"{indent}def {name}{signature} -> {returns}:")
    doc = docstring(obj)
    lines.append(f'{indent}    """{doc}"""' if doc else f"{indent}    ...")
    return lines


def is_enumeration_member(cls, value):
    # Members are either cached instances or class-level properties that hand out a new one.
    if type(value).__name__ == "pybind11_static_property":
        return type(value.__get__(None, cls)) is cls
    return type(value) is cls


def class_stub(name, cls):
    # Bases of the same module (the shape classes derive from Geom).
    bases = [base.__name__ for base in cls.__bases__ if base.__module__ == cls.__module__]
    lines = [f"class {name}({', '.join(bases)}):" if bases else f"class {name}:"]
    doc = docstring(cls)
    if doc:
        lines.append(f'    """{doc}"""')
    body = []
    for key, member in vars(cls).items():
        if key.startswith("_") and key not in ("__init__", "__repr__", "__str__", "__eq__", "__ne__", "__int__",
                                               "__len__", "__getitem__"):
            continue
        if key in ("__hash__",):
            continue
        if is_enumeration_member(cls, member):
            body.append(f"    {key}: ClassVar[{name}]")
            text = getattr(cls, "__member_docs__", {}).get(key)
            if text:
                body.append(f'    """{text}"""')
        elif isinstance(member, property):
            kind = property_type(member.__doc__, name, key)
            body.append("    @property")
            body.append(f"    def {key}(self) -> {kind}:")
            body.append(f'        """{docstring(member)}"""' if member.__doc__ else "        ...")
            if member.fset is not None:
                body.append(f"    @{key}.setter")
                body.append(f"    def {key}(self, value: {kind}) -> None: ...")
        elif isinstance(member, staticmethod) or (callable(member) and type(member).__name__ == "builtin_function_or_method"
                                                   and getattr(member, "__self__", None) is None):
            # A wrapper's constructors make values of its class.
            returns = name if hasattr(cls, "variant") else "Any"
            body.extend(function_stub(key, getattr(cls, key), "    ", static=True, returns=returns))
        elif callable(member):
            body.extend(function_stub(key, getattr(cls, key), "    ", method=True))
    return lines + (body or ["    ..."])


def module_stub(module):
    lines = [HEADER]
    doc = docstring(module)
    if doc:
        lines.insert(0, f'"""{doc}"""')
    for name in dir(module):
        if name.startswith("__"):
            continue
        obj = getattr(module, name)
        if inspect.ismodule(obj):
            # Flat stubs: only the root's submodules have a file to import from.
            if module.__name__ == "velorin":
                lines.append(f"from . import {name} as {name}")
        elif isinstance(obj, type):
            lines.append("")
            lines.extend(class_stub(name, obj))
        elif callable(obj):
            lines.append("")
            lines.extend(function_stub(name, obj))
    text = "\n".join(lines) + "\n"
    ast.parse(text)
    return text


def main():
    folder = pathlib.Path(sys.argv[1]).resolve()
    sys.path.insert(0, str(folder))
    import velorin

    package = folder / "velorin"
    package.mkdir(exist_ok=True)
    (package / "__init__.pyi").write_text(module_stub(velorin))
    for name in dir(velorin):
        sub = getattr(velorin, name)
        if inspect.ismodule(sub):
            (package / f"{name}.pyi").write_text(module_stub(sub))
    (package / "py.typed").write_text("")


if __name__ == "__main__":
    main()
