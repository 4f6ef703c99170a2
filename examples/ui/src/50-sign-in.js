// @ts-check
// Google sign-in through the loopback listener, and PKCE verifiers from secure random bytes.
const TNSampleSignIn = (() => {
  // The OAuth client id of the sample. Empty: the redirect URI is shown and no browser opens.
  const settings = { googleClientId: '' };
  const callbackPath = '/oauth/callback';
  const oauth = () => TNRuntime.NativeModules.TNLoopbackOAuth;

  function base64url(bytes) {
    let binary = '';
    bytes.forEach((byte) => { binary += String.fromCharCode(byte); });
    return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }

  async function verifier() {
    const bytes = await TNSampleLog.call('TNLoopbackOAuth.getRandomBytes(32)', oauth().getRandomBytes(32));
    return base64url(bytes);
  }

  // S256 where the page has WebCrypto; the plain method otherwise.
  async function challengeOf(codeVerifier) {
    if (!(window.crypto && crypto.subtle)) return { challenge: codeVerifier, method: 'plain' };
    const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(codeVerifier));
    return { challenge: base64url(Array.from(new Uint8Array(digest))), method: 'S256' };
  }

  // The sign-in page's URL, and the state it must send back: any local program can reach the
  // listener, so a callback counts only when it carries this state.
  async function signInRequest(redirectUri) {
    const { challenge, method } = await challengeOf(await verifier());
    const state = base64url(await oauth().getRandomBytes(16));
    const query = new URLSearchParams({
      client_id: settings.googleClientId,
      redirect_uri: redirectUri,
      response_type: 'code',
      scope: 'openid email profile',
      code_challenge: challenge,
      code_challenge_method: method,
      state,
    });
    return { url: `https://accounts.google.com/o/oauth2/v2/auth?${query}`, state };
  }

  async function signIn() {
    const redirectUri = await TNSampleLog.call(`TNLoopbackOAuth.start("${callbackPath}")`, oauth().start(callbackPath));
    TNSampleLog.info(`redirect URI ${redirectUri}`);
    let expectedState = null;
    if (settings.googleClientId) {
      const request = await signInRequest(redirectUri);
      expectedState = request.state;
      await TNSampleLog.call('Linking.openURL(sign-in page)', TNRuntime.Linking.openURL(request.url));
    } else {
      TNSampleLog.info('no Google client id set: open the redirect URI yourself to finish');
    }
    try {
      const callbackURL = await TNSampleLog.call('TNLoopbackOAuth.waitForCallback(120000)', oauth().waitForCallback(120000));
      TNSampleLog.info(`callback URL ${callbackURL}`);
      if (expectedState !== null && new URL(callbackURL).searchParams.get('state') !== expectedState) {
        TNSampleLog.info('the callback does not carry the state of this sign-in: ignored');
      }
    } catch (error) {
      TNSampleLog.info(`sign-in ended: ${error && error.message ? error.message : error}`);
    }
  }

  async function showVerifier() {
    TNSampleLog.info(`PKCE verifier ${await verifier()}`);
  }

  return { settings, signIn, showVerifier };
})();

TNSampleServices.push({
  title: 'Google sign-in',
  controls: [
    { label: 'Sign in with Google', run: () => TNSampleSignIn.signIn() },
    { label: 'PKCE verifier', run: () => TNSampleSignIn.showVerifier() },
  ],
});

// The same sign-in when the desktop hands the program this URL (a launcher entry, or a script).
TNRuntime.Linking.addEventListener('url', ({ url }) => {
  if (url === 'tallynest://sample/sign-in') TNSampleSignIn.signIn().catch(() => {});
});
