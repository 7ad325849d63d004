#!/usr/bin/env python3
"""Checks a Windows release folder as a downloader and winget read it.

    check_dist.py DIST

SHA256SUMS must verify; the winget set in DIST/winget must be the three
files of one package version (version, installer, defaultLocale), carry the
fields winget's 1.10.0 schemas require in the forms they allow, and describe
the zip that is there: its hash, its name in the URL, and the path of
vantro.exe inside it. Prints one line per fault and exits 1 if there is any.
"""
import hashlib
import pathlib
import re
import subprocess
import sys
import zipfile

import yaml

MANIFEST_VERSION = "1.10.0"
# The patterns of winget's JSON schemas for these fields.
PACKAGE_ID = re.compile(r'^[^.\s\\/:*?"<>|\x01-\x1f]{1,32}(\.[^.\s\\/:*?"<>|\x01-\x1f]{1,32}){1,7}$')
VERSION = re.compile(r'^[^\\/:*?"<>|\x01-\x1f]+$')
SHA256 = re.compile(r"^[A-Fa-f0-9]{64}$")
URL = re.compile(r"^([Hh][Tt][Tt][Pp][Ss]?)://.+$")
# Every manifest, then each kind: the fields the schemas require.
REQUIRED = {
    "version": ["DefaultLocale"],
    "installer": ["Installers"],
    "defaultLocale": ["PackageLocale", "Publisher", "PackageName", "License", "ShortDescription"],
}
COMMON = ["PackageIdentifier", "PackageVersion", "ManifestType", "ManifestVersion"]


def check(dist):
    faults = []
    sums = dist / "SHA256SUMS"
    if not sums.is_file():
        return [f"{sums} is missing"]
    result = subprocess.run(["sha256sum", "-c", "--strict", "SHA256SUMS"], cwd=dist,
                            capture_output=True, text=True)
    if result.returncode != 0:
        faults.append("sha256sum -c SHA256SUMS fails: " + (result.stdout + result.stderr).strip())
    listed = {}
    for line in sums.read_text().splitlines():
        digest, _, name = line.partition("  ")
        listed[name] = digest
    on_disk = sorted(p.name for p in dist.iterdir() if p.is_file() and p.name != "SHA256SUMS")
    if sorted(listed) != on_disk:
        faults.append(f"SHA256SUMS lists {sorted(listed)}, the folder holds {on_disk}")

    zips = sorted(dist.glob("vantro-*-windows-x86_64.zip"))
    if len(zips) != 1:
        return faults + [f"expected one Windows zip in {dist}, found {len(zips)}"]
    zip_path = zips[0]
    zip_hash = hashlib.sha256(zip_path.read_bytes()).hexdigest()
    if listed.get(zip_path.name) != zip_hash:
        faults.append(f"SHA256SUMS does not give {zip_path.name} its hash {zip_hash}")
    with zipfile.ZipFile(zip_path) as z:
        entries = z.namelist()

    manifests = {}
    for path in sorted((dist / "winget").glob("*.yaml")):
        try:
            doc = yaml.safe_load(path.read_text())
        except yaml.YAMLError as e:
            faults.append(f"{path.name} is not YAML: {e}")
            continue
        kind = doc.get("ManifestType") if isinstance(doc, dict) else None
        if kind in manifests:
            faults.append(f"two {kind} manifests")
        manifests[kind] = (path, doc)
    if sorted(k for k in manifests if k) != sorted(REQUIRED):
        return faults + [f"winget/ holds manifests of kinds {sorted(map(str, manifests))}, "
                         f"expected {sorted(REQUIRED)}"]

    ids = {doc["PackageIdentifier"] for _, doc in manifests.values() if "PackageIdentifier" in doc}
    versions = {doc["PackageVersion"] for _, doc in manifests.values() if "PackageVersion" in doc}
    if len(ids) != 1 or len(versions) != 1:
        faults.append(f"the manifests disagree: identifiers {ids}, versions {versions}")
    for kind, (path, doc) in manifests.items():
        for field in COMMON + REQUIRED[kind]:
            if doc.get(field) in (None, "", []):
                faults.append(f"{path.name}: {field} is missing or empty")
        if str(doc.get("ManifestVersion")) != MANIFEST_VERSION:
            faults.append(f"{path.name}: ManifestVersion is not {MANIFEST_VERSION}")
        if not PACKAGE_ID.match(str(doc.get("PackageIdentifier", ""))):
            faults.append(f"{path.name}: PackageIdentifier is not of the form Publisher.Package")
        if not VERSION.match(str(doc.get("PackageVersion", ""))):
            faults.append(f"{path.name}: PackageVersion has characters winget refuses")
        expected_name = {
            "version": f"{doc.get('PackageIdentifier')}.yaml",
            "installer": f"{doc.get('PackageIdentifier')}.installer.yaml",
            "defaultLocale": f"{doc.get('PackageIdentifier')}.locale.{doc.get('PackageLocale')}.yaml",
        }[kind]
        if path.name != expected_name:
            faults.append(f"{path.name} should be named {expected_name}")

    version_doc = manifests["version"][1]
    if version_doc.get("DefaultLocale") != manifests["defaultLocale"][1].get("PackageLocale"):
        faults.append("the version manifest's DefaultLocale is not the defaultLocale's PackageLocale")
    if f"-{version_doc.get('PackageVersion')}-" not in zip_path.name:
        faults.append(f"PackageVersion {version_doc.get('PackageVersion')} is not the zip's version")

    path, installer = manifests["installer"]
    entries_of = [installer] + list(installer.get("Installers") or [])

    def field(name):
        # A field may sit at the root (shared by every installer) or in an installer.
        for place in reversed(entries_of):
            if name in place:
                return place[name]
        return None

    if len(installer.get("Installers") or []) != 1:
        faults.append(f"{path.name}: expected one installer")
    if field("Architecture") != "x64":
        faults.append(f"{path.name}: Architecture is not x64")
    if field("InstallerType") != "zip":
        faults.append(f"{path.name}: InstallerType is not zip")
    if field("NestedInstallerType") != "portable":
        faults.append(f"{path.name}: NestedInstallerType is not portable")
    digest = str(field("InstallerSha256") or "")
    if not SHA256.match(digest) or digest.lower() != zip_hash:
        faults.append(f"{path.name}: InstallerSha256 {digest} is not the zip's {zip_hash}")
    url = str(field("InstallerUrl") or "")
    if not URL.match(url) or not url.endswith("/" + zip_path.name):
        faults.append(f"{path.name}: InstallerUrl {url} does not point to {zip_path.name}")
    nested = field("NestedInstallerFiles") or []
    if len(nested) != 1:
        faults.append(f"{path.name}: expected one nested installer file")
    for item in nested:
        inside = str(item.get("RelativeFilePath", "")).replace("\\", "/")
        if not inside.endswith("/vantro.exe") and inside != "vantro.exe":
            faults.append(f"{path.name}: the nested file {inside} is not vantro.exe")
        if inside not in entries:
            faults.append(f"{path.name}: the zip holds no {inside} ({entries})")
        if not item.get("PortableCommandAlias"):
            faults.append(f"{path.name}: {inside} has no PortableCommandAlias")
    return faults


def main():
    if len(sys.argv) != 2:
        print("usage: check_dist.py DIST", file=sys.stderr)
        return 2
    faults = check(pathlib.Path(sys.argv[1]))
    for fault in faults:
        print("error: " + fault, file=sys.stderr)
    if not faults:
        print(f"{sys.argv[1]}: SHA256SUMS verifies, the winget set describes the zip")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
