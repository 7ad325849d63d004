#!/usr/bin/env python3
"""check_dist.py against a release folder and copies of it with one fault
each: the good folder passes, every faulty one is caught with a line that
names the fault.

    check_dist_test.py DIST
"""
import pathlib
import shutil
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import check_dist  # noqa: E402


def edit(name, old, new):
    def apply(dist):
        path = dist / "winget" / name
        text = path.read_text()
        assert old in text, (name, old)
        path.write_text(text.replace(old, new, 1))
    return apply


def append_to_zip(dist):
    zip_path = next(dist.glob("*.zip"))
    with open(zip_path, "ab") as f:
        f.write(b"\0")


def drop(relative):
    return lambda dist: (dist / relative).unlink()


def add_file(dist):
    (dist / "extra.deb").write_bytes(b"x")


INSTALLER = "Vantro.Vantro.installer.yaml"
LOCALE = "Vantro.Vantro.locale.en-US.yaml"
VERSION = "Vantro.Vantro.yaml"

# (fault, change, words the error line must hold)
CASES = [
    ("the zip changed after the sums", append_to_zip, "sha256sum -c"),
    ("no SHA256SUMS", drop("SHA256SUMS"), "SHA256SUMS is missing"),
    ("a file the sums do not list", add_file, "SHA256SUMS lists"),
    ("no installer manifest", drop("winget/" + INSTALLER), "expected"),
    ("a wrong installer hash", edit(INSTALLER, "InstallerSha256: ", "InstallerSha256: 0"), "InstallerSha256"),
    ("not a zip installer", edit(INSTALLER, "InstallerType: zip", "InstallerType: exe"), "InstallerType"),
    ("not portable inside", edit(INSTALLER, "NestedInstallerType: portable", "NestedInstallerType: msi"),
     "NestedInstallerType"),
    ("a nested path the zip lacks", edit(INSTALLER, "\\vantro.exe", "\\bin\\vantro.exe"), "the zip holds no"),
    ("no command alias", edit(INSTALLER, "    PortableCommandAlias: vantro\n", ""), "PortableCommandAlias"),
    ("a URL to another file", edit(INSTALLER, ".zip\n", ".tar\n"), "InstallerUrl"),
    ("an old manifest version", edit(LOCALE, "ManifestVersion: 1.10.0", "ManifestVersion: 1.0.0"),
     "ManifestVersion"),
    ("no publisher", edit(LOCALE, "Publisher: ", "Publisher2: "), "Publisher is missing"),
    ("no license", edit(LOCALE, "License: ", "Licence: "), "License is missing"),
    ("another version", edit(VERSION, "PackageVersion: ", "PackageVersion: 9"), "disagree"),
    ("not YAML", edit(VERSION, "PackageIdentifier:", "PackageIdentifier: [:"), "not YAML"),
]


def main():
    dist = pathlib.Path(sys.argv[1])
    failures = []
    good = check_dist.check(dist)
    if good:
        failures.append(f"the release folder itself fails: {good}")
    for fault, change, words in CASES:
        with tempfile.TemporaryDirectory() as tmp:
            copy = pathlib.Path(tmp) / "dist"
            shutil.copytree(dist, copy)
            change(copy)
            found = check_dist.check(copy)
            if not any(words in line for line in found):
                failures.append(f"{fault}: not caught as '{words}' (got {found})")
    for line in failures:
        print("FAIL: " + line, file=sys.stderr)
    print(f"check_dist: {len(CASES) - len(failures)} of {len(CASES)} faults caught"
          if not failures else "")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
