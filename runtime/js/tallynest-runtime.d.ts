// The page's side of the TallyNest desktop host, as a UI layer sees it: the global TNRuntime that
// runtime.js defines before the bundle runs, and the elements of the native view components.
// A bundle written in JavaScript gets these types with `// @ts-check` and a jsconfig/tsconfig that
// includes this file; one written in TypeScript includes it the same way.
//
// Every native method returns a promise that settles once. It resolves with the value given here;
// it rejects with a TNRuntime.NativeError whose `code` is one of the method's codes or one of the
// runtime's own (TNRuntime.RuntimeErrorCode).

declare namespace TNRuntime {
  // --- results and rejections ---------------------------------------------------------------

  /** What a native call rejects with: an Error carrying the host's code and, where the platform gave one, its error. */
  interface NativeError<Code extends string = string> extends Error {
    code: Code;
    error: unknown;
  }

  /** Codes any call may reject with, from the runtime rather than from the module. */
  type RuntimeErrorCode =
    | 'E_BRIDGE'
    | 'E_INVALID_ARGUMENT'
    | 'E_INVALID_MESSAGE'
    | 'E_UNKNOWN_MODULE'
    | 'E_UNKNOWN_METHOD'
    | 'E_INVALID_ARGUMENTS'
    | 'E_TOO_MANY_ARGUMENTS'
    | 'E_NATIVE_EXCEPTION'
    | 'E_NOT_SETTLED'
    | 'E_NO_ANSWER'
    | 'E_INVALIDATED'
    | 'E_NO_RUNTIME';

  /** A file the user chose or an export the host wrote: its path and its file:// URI. */
  interface SavedFile {
    path: string;
    uri: string;
  }

  /** Ends one listener; a second call does nothing. */
  interface Subscription {
    remove(): void;
  }

  // --- TNDocumentPicker ---------------------------------------------------------------------

  interface PickOptions {
    /** File-name extensions the open panel offers ("pdf", "csv"); unrestricted when none names a known type. */
    allowedExtensions?: string[];
  }

  /** The chosen file: its file:// URI, its name and its media type. */
  interface PickedFile {
    uri: string;
    name: string;
    type: string;
  }

  type TNDocumentPickerErrorCode = RuntimeErrorCode;

  interface TNDocumentPickerModule {
    /** Shows the open panel for one file; resolves with the chosen file, or null when the user cancels. */
    pick(options?: PickOptions | null): Promise<PickedFile | null>;
  }

  // --- TNDocumentSaver ----------------------------------------------------------------------

  interface SaveOptions {
    /** The export's bytes as strict Base64 text. */
    base64Data: string;
    /** The name the save panel proposes; "tallynest-export" when absent. */
    defaultName?: string;
    /** The export's file-name extension; "json" when absent. */
    extension?: string;
  }

  type TNDocumentSaverErrorCode = 'E_NO_DATA' | 'E_BAD_DATA' | 'E_WRITE' | RuntimeErrorCode;

  interface TNDocumentSaverModule {
    /** Asks where with the save panel and writes the export there in one step; null when the user cancels. */
    save(options: SaveOptions): Promise<SavedFile | null>;
  }

  // --- TNLoopbackOAuth ----------------------------------------------------------------------

  type TNLoopbackOAuthErrorCode =
    | 'invalid_callback_path'
    | 'listener_start_failed'
    | 'invalid_timeout'
    | 'listener_not_running'
    | 'listener_wait_in_progress'
    | 'oauth_timeout'
    | 'oauth_cancelled'
    | 'invalid_length'
    | 'random_failed'
    | RuntimeErrorCode;

  interface TNLoopbackOAuthModule {
    /** Opens the one-shot listener on 127.0.0.1 for callbackPath; resolves with the redirect URI "http://127.0.0.1:PORT/path". */
    start(callbackPath: string): Promise<string>;
    /** Waits at most timeoutMs for the browser's redirect; resolves with the callback URL, query included. */
    waitForCallback(timeoutMs: number): Promise<string>;
    /** Closes the listener and cancels a waiting waitForCallback ("oauth_cancelled"); resolves with null. */
    stop(): Promise<null>;
    /** Resolves with length (1 to 1024) secure random bytes, each a number from 0 to 255. */
    getRandomBytes(length: number): Promise<number[]>;
  }

  // --- TNKeychain ---------------------------------------------------------------------------

  /** E_BAD_KEY: a key that is no string of 1 to 256 UTF-16 units; E_BAD_VALUE: a value that is no string of at most 65,536; E_KEYCHAIN_UNAVAILABLE: no Secret Service, a keychain that stays locked, or another refusal (never a silent null). */
  type TNKeychainErrorCode = 'E_BAD_KEY' | 'E_BAD_VALUE' | 'E_KEYCHAIN_UNAVAILABLE' | RuntimeErrorCode;

  interface TNKeychainModule {
    /** Stores value under key in the desktop's keychain, replacing an older value; resolves null. */
    setItem(key: string, value: string): Promise<null>;
    /** Resolves the value stored under key, or null when there is none. */
    getItem(key: string): Promise<string | null>;
    /** Removes the value stored under key; resolves null, also when there was none. */
    removeItem(key: string): Promise<null>;
  }

  // --- TNAppUpdate --------------------------------------------------------------------------

  /** The installed program's version ("1.4.2") and build number. */
  interface InstalledVersion {
    version: string;
    build: number;
  }

  interface DownloadOptions {
    /** The image's SHA-256, 64 hex digits in either case: an image that does not match is dropped. */
    sha256?: string;
    /** The publisher's signature of the image: an image it does not verify is dropped. */
    signature?: string;
  }

  type TNAppUpdateErrorCode =
    | 'E_BAD_URL'
    | 'E_BAD_CHECKSUM'
    | 'E_BAD_SIGNATURE'
    | 'E_BUSY'
    | 'E_DOWNLOADS'
    | 'E_WRITE'
    | 'E_DOWNLOAD'
    | 'E_HTTP'
    | 'E_OPEN'
    | 'E_CANCELLED'
    | EventEmitterErrorCode;

  /** The body of TNAppUpdateProgress: bytes written so far, and the total (-1 while unknown). */
  interface UpdateProgress {
    bytesWritten: number;
    totalBytes: number;
  }

  /** The events TNAppUpdate sends, each with the arguments its listeners get. */
  interface TNAppUpdateEvents {
    TNAppUpdateProgress: [progress: UpdateProgress];
  }

  interface TNAppUpdateModule extends EventEmitterModule {
    /** Resolves with the installed version and build from the program's information keys. */
    getInstalledVersion(): Promise<InstalledVersion>;
    /** Downloads the image at url into Downloads as TallyNest.AI-linux-<version>.deb and has the desktop open it. */
    downloadAndOpenDmg(url: string, version: string, options?: DownloadOptions | null): Promise<SavedFile>;
  }

  // --- modules built into the runtime ---------------------------------------------------------

  type LinkingErrorCode = 'E_INVALID_URL' | 'E_UNSUPPORTED_URL' | 'E_OPEN_FAILED' | RuntimeErrorCode;

  interface LinkingModule {
    /** Hands an http, https or mailto URL to the desktop; resolves with true once it took it. */
    openURL(url: string): Promise<true>;
  }

  type ViewRegistryErrorCode =
    | 'E_INVALID_TAG'
    | 'E_UNKNOWN_COMPONENT'
    | 'E_VIEW_EXISTS'
    | 'E_VIEW_FAILED'
    | 'E_UNKNOWN_VIEW'
    | 'E_INVALID_FRAMES'
    | RuntimeErrorCode;

  /** [tag, x, y, width, height] in the page's coordinates. */
  type ViewFrame = [tag: number, x: number, y: number, width: number, height: number];

  /** The runtime's own: the native view elements mount and place their views through it; a page never needs it. */
  interface ViewRegistryModule {
    /** Mounts a new view of component under tag with its string properties. */
    createView(tag: number, component: string, props: Record<string, string>): Promise<null>;
    /** Sets the view's changed string properties. */
    updateView(tag: number, props: Record<string, string>): Promise<null>;
    /** Unmounts the view under tag. */
    removeView(tag: number): Promise<null>;
    /** Places views over the page. */
    setFrames(frames: ViewFrame[]): Promise<null>;
  }

  type EventEmitterErrorCode = 'E_INVALID_EVENT_NAME' | 'E_INVALID_COUNT' | RuntimeErrorCode;

  /** The two methods every module that sends events has; NativeEventEmitter calls them for you. */
  interface EventEmitterModule {
    /** Counts one listener for eventName: the module sends its events while the count is above 0. */
    addListener(eventName: string): Promise<null>;
    /** Forgets count listeners; the count never goes below 0. */
    removeListeners(count: number): Promise<null>;
  }

  /** Native view components are modules without methods: the page uses their elements (HTMLElementTagNameMap). */
  interface TNHeroVideoModule {}

  /** The attributes of <tn-hero-video>: what plays, and what plays once a remote src fails. */
  interface TNHeroVideoAttributes {
    /** An http(s) or file:// URL, an absolute path, or the name of a resource beside the bundle ("intro"). */
    src: string;
    /** Played instead when src is remote and fails. */
    'fallback-src': string;
  }

  /** Every native module the host registers, by name. */
  interface NativeModules {
    TNDocumentPicker: TNDocumentPickerModule;
    TNDocumentSaver: TNDocumentSaverModule;
    TNLoopbackOAuth: TNLoopbackOAuthModule;
    TNAppUpdate: TNAppUpdateModule;
    TNKeychain: TNKeychainModule;
    TNHeroVideo: TNHeroVideoModule;
    Linking: LinkingModule;
    ViewRegistry: ViewRegistryModule;
  }

  // --- events ---------------------------------------------------------------------------------

  /** A format of File ▸ Export. */
  type ExportFormat = 'json' | 'qif' | 'csv' | 'xlsx' | 'pdf';

  /** Every event the host sends to the page, each with the arguments its listeners get. */
  interface DeviceEvents extends TNAppUpdateEvents {
    /** File ▸ Upload Statement. */
    TNImportDataRequested: [body?: undefined];
    /** File ▸ Import CSV. */
    TNImportCsvRequested: [body?: undefined];
    /** File ▸ Export ▸ …, with the chosen format. */
    TNExportRequested: [body: { format: ExportFormat }];
    /** File ▸ Log Out. */
    TNLogoutRequested: [body?: undefined];
    /** The application menu's Preferences…. */
    TNPreferencesRequested: [body?: undefined];
    /** The application menu's Check for Updates…. */
    TNCheckForUpdatesRequested: [body?: undefined];
    /** A tallynest:// URL the desktop or the page handed to the program. */
    url: [event: { url: string }];
  }

  type DeviceEventName = keyof DeviceEvents;

  interface DeviceEventEmitter {
    /** Calls fn with each event of that name the host sends, until the subscription is removed. */
    addListener<K extends DeviceEventName>(name: K, fn: (...body: DeviceEvents[K]) => void): Subscription;
    /** Calls the page's own listeners of name, as the host does when it sends that event. */
    emit<K extends DeviceEventName>(name: K, ...body: DeviceEvents[K]): void;
    /** How many listeners the page has for name. */
    listenerCount(name: DeviceEventName): number;
  }

  /** Listens to one module's events, keeping the module's listener count in step (so it sends them). */
  interface NativeEventEmitter<Events> {
    /** Calls fn with each event of that name, until the subscription is removed. */
    addListener<K extends keyof Events & string>(
      name: K,
      fn: (...body: Events[K] extends unknown[] ? Events[K] : never) => void,
    ): Subscription;
  }

  interface NativeEventEmitterConstructor {
    /** An emitter for TNAppUpdate's events. */
    new (nativeModule: TNAppUpdateModule): NativeEventEmitter<TNAppUpdateEvents>;
    /** Without a module: the host's events, with no module told of the listeners. */
    new (nativeModule?: null): NativeEventEmitter<DeviceEvents>;
  }

  // --- Linking and the runtime ----------------------------------------------------------------

  interface Linking {
    /** NativeModules.Linking.openURL: hands an http, https or mailto URL to the desktop. */
    openURL(url: string): Promise<true>;
    /** Calls fn with every tallynest:// URL the program is asked to open. */
    addEventListener(type: 'url', fn: (event: { url: string }) => void): Subscription;
  }

  /** Renders the root component into root; initialProps are those the host started it with (empty). */
  type ComponentRender = (root: HTMLElement, initialProps: Record<string, unknown> | null) => void;

  interface Runtime {
    /** The runtime script's version. */
    readonly version: string;
    /** Registers the component the host starts by name ("TallyNestMobile"). */
    registerComponent(name: string, render: ComponentRender): void;
    readonly NativeModules: NativeModules;
    readonly DeviceEventEmitter: DeviceEventEmitter;
    readonly NativeEventEmitter: NativeEventEmitterConstructor;
    readonly Linking: Linking;
  }
}

declare var TNRuntime: TNRuntime.Runtime;

/** <tn-hero-video src fallback-src>: a muted video looping over the element's box, natively drawn. */
interface TNHeroVideoElement extends HTMLElement {}

interface HTMLElementTagNameMap {
  'tn-hero-video': TNHeroVideoElement;
}
