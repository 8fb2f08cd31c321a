# Settings fixed when the program is built. Release builds set the updater values.
set(KORVELT_PRODUCT_NAME "Korvelt Terminal")
set(KORVELT_APP_IDENTIFIER "com.korveltterminal.desktop")
set(KORVELT_UPDATER_ENDPOINT "https://releases.korveltterminal.com/latest.json"
    CACHE STRING "HTTPS address of the signed release manifest")
# Base64 of the minisign public-key file that release manifests are signed with.
# The default is a real Ed25519 key whose private half was destroyed, so development
# builds accept no update at all; release builds pass their own key.
set(KORVELT_UPDATER_PUBKEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDNDMDdGNzIxQTVFRTg0QjMKUldTemhPNmxJZmNIUEFuNGlTWmVMNjMrUklEaDM0WVVnamVObzNFYkRTK2pWZkMzem9Xditpbi8K"
    CACHE STRING "minisign public key that release manifests must verify against")
