#!/usr/bin/env python3
"""The companion's Chromium id follows from the public key in its manifest
(the first 32 hex digits of the SHA-256 of the DER key, 0-f written a-p), and
it is the id the hosts' manifests allow. Its Firefox id is the manifest's
gecko id. The manifest asks for no more than it needs."""
import base64
import hashlib
import json
import re
import sys

root = sys.argv[1]
manifest = json.load(open(f"{root}/browser-extension/manifest.json"))
header = open(f"{root}/platform/linux/browser/NativeHostManifests.h").read()

digest = hashlib.sha256(base64.b64decode(manifest["key"])).hexdigest()[:32]
chromium_id = "".join(chr(ord("a") + int(c, 16)) for c in digest)
declared = re.search(r'chromiumCompanionId = "([a-p]{32})"', header).group(1)
assert chromium_id == declared, f"the key gives {chromium_id}, the hosts allow {declared}"

gecko = manifest["browser_specific_settings"]["gecko"]["id"]
declared = re.search(r'firefoxCompanionId = "([^"]+)"', header).group(1)
assert gecko == declared, f"the manifest says {gecko}, the hosts allow {declared}"

assert manifest["manifest_version"] == 3
assert sorted(manifest["permissions"]) == ["nativeMessaging", "tabs"], manifest["permissions"]
assert "host_permissions" not in manifest and "optional_permissions" not in manifest
assert "connect-src 'none'" in manifest["content_security_policy"]["extension_pages"]
print("ok", chromium_id)
